#pragma once

#include <QByteArray>
#include <QString>

// The gateway's protocol, apart from any connection: the request body of a call, what an answer
// means, and the texts of its codes. Pure functions of their arguments, for the client, the fuzz
// target and the bench.
namespace muhe {

// What one gateway call asks: submit one message, or the account's remaining credit.
enum class GatewayAction { Send, Balance };

// The JSON request body of one call: compact, members in the order action, account, password
// and, for a send, mobile, content, extno; all values strings. Pure ASCII: every character above
// 127 and every control character is a \uXXXX escape (upper-case digits) unless it has a short
// escape (\b \t \n \f \r); the slash stays as it is.
QByteArray gatewayRequestBody(GatewayAction action, const QString& account, const QString& password,
                              const QString& mobile, const QString& content, const QString& extno);

// What one gateway answer means for the call that asked.
struct GatewayVerdict {
    enum class Outcome {
        Success,   // the gateway took the message (send) or reported a usable balance
        Failure,   // the gateway answered, but not with a success
        NoAnswer,  // nothing came back: refused, timed out, dropped, or an empty body
        Malformed, // JSON whose parts the call needs are missing; the state texts stay as they were
    };
    Outcome outcome = Outcome::NoAnswer;
    QString stateText; // the new GwStateText (Success, Failure, NoAnswer)
    QString countText; // the new BalanceText (Success, Failure, NoAnswer)
    QString remark;    // the journal remark of a send; empty after a success
    QString problem;   // for the error log when the answer could not be understood; never secret
};

// Reads a gateway answer body. A "status" other than "0" (also a missing or empty one) fails
// with that status's message. With "0", a send whose "list" holds object elements succeeds when
// the last of them reports "0"; otherwise, and for a balance query, the call succeeds when
// "balance" converts. Numbers count as the text written in the answer, so 0 and "0" are alike;
// true, false and null read as those words, objects and arrays as their JSON text.
GatewayVerdict interpretGatewayAnswer(GatewayAction action, const QByteArray& answer);

// The verdict when no answer arrived at all.
GatewayVerdict noAnswerVerdict();
// The verdict when the answer could not be taken apart; `problem` says why.
GatewayVerdict malformedVerdict(const QString& problem);

// "未知": the text for a code the tables do not know, and for a balance that does not convert.
QString unknownText();

// The message of a gateway "status" code; exact comparison, "未知" for any other text.
QString gatewayStatusMessage(const QString& status);
// The message of a per-number "result" code other than "0"; "未知" for any other text.
QString gatewayResultMessage(const QString& result);

// The number of messages a gateway balance pays for: balance / 1000 / 0.045 in the shortest
// general form of up to 15 significant digits ("100000" -> "2222.22222222222"). The text is read
// in the C number format; one that does not read as a finite number gives "未知".
QString BalanceToCount(const QString& balance);

} // namespace muhe
