#pragma once

#include <QByteArrayView>

#include <rapidjson/document.h>

namespace muhe {

// How deeply arrays and objects may nest in JSON from outside. A gateway answer needs 3 (object,
// "list", element), a version file 1; anything much deeper is not what either sender writes.
inline constexpr unsigned kOutsideJsonMaxDepth = 32;

// The one reader for JSON that comes from outside (the gateway's answers, the update site's
// version file). It parses without recursion and stops at the first array or object nested
// deeper than `maxDepth`, so no answer can exhaust the stack, however it nests. Numbers are kept
// as the text the sender wrote (strings), so 0 and "0", 31 and "31" read alike. Exactly one JSON
// value with nothing after it but white space; false, with `document` left null, for anything
// else.
bool readOutsideJson(QByteArrayView bytes, rapidjson::Document& document, unsigned maxDepth = kOutsideJsonMaxDepth);

} // namespace muhe
