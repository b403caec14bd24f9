#pragma once

#include "dispatch/gatewayaction.h"

#include <QByteArray>
#include <QString>

namespace muhe {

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

} // namespace muhe
