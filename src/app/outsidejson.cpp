/*
 * Parses a byte range into a RapidJSON document through a filter that counts nesting. The reader
 * sends its events to the filter, which passes them to the document and stops the parse when a
 * container opens too deep. The document takes the new value only after an error-free parse.
 */
#include "app/outsidejson.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cstdint>

namespace muhe {

namespace {

// Hands the reader's events on to the document, refusing one level too deep.
class DepthLimit {
public:
    DepthLimit(rapidjson::Document& document, unsigned maxDepth)
        : m_document(document)
        , m_maxDepth(maxDepth)
    {}

    bool Null() { return m_document.Null(); }
    bool Bool(bool value) { return m_document.Bool(value); }
    bool Int(int value) { return m_document.Int(value); }
    bool Uint(unsigned value) { return m_document.Uint(value); }
    bool Int64(std::int64_t value) { return m_document.Int64(value); }
    bool Uint64(std::uint64_t value) { return m_document.Uint64(value); }
    bool Double(double value) { return m_document.Double(value); }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool copy)
    {
        return m_document.RawNumber(text, length, copy);
    }
    bool String(const char* text, rapidjson::SizeType length, bool copy)
    {
        return m_document.String(text, length, copy);
    }
    bool Key(const char* text, rapidjson::SizeType length, bool copy) { return m_document.Key(text, length, copy); }
    bool StartObject() { return enter() && m_document.StartObject(); }
    bool EndObject(rapidjson::SizeType members)
    {
        // Closing a container gives its level back, so siblings do not add up: [[],[]] reaches
        // depth 2, not 3.
        --m_depth;
        return m_document.EndObject(members);
    }
    bool StartArray() { return enter() && m_document.StartArray(); }
    bool EndArray(rapidjson::SizeType elements)
    {
        --m_depth;
        return m_document.EndArray(elements);
    }

private:
    // With a limit of 2, the third bracket of [[[ raises the depth to 3 and returns false, which
    // makes the reader stop with a termination error.
    bool enter() { return ++m_depth <= m_maxDepth; }

    rapidjson::Document& m_document;
    const unsigned m_maxDepth;
    unsigned m_depth = 0;
};

} // namespace

bool readOutsideJson(QByteArrayView bytes, rapidjson::Document& document, unsigned maxDepth)
{
    // The iterative flag keeps the parser's state on a heap stack instead of the call stack. The
    // other flag sends numbers to RawNumber(), which the document stores as strings.
    constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;
    // Clears any earlier content, since a failed Populate() leaves the old value in place.
    document.SetNull();
    // The stream is bounded by length, so the bytes need no terminating zero.
    rapidjson::MemoryStream stream(bytes.data(), static_cast<size_t>(bytes.size()));
    rapidjson::Reader reader;
    // Populate() moves the value into the document only when the reader finished without error.
    auto parse = [&](rapidjson::Document& handler) {
        DepthLimit limited(handler, maxDepth);
        return !reader.Parse<kFlags>(stream, limited).IsError();
    };
    document.Populate(parse);
    if (reader.HasParseError()) {
        document.SetNull();
        return false;
    }
    return true;
}

} // namespace muhe
