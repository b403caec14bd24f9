// The update site's version file, read from its bytes as the update check reads the body.
#include "fuzzinput.h"

#include "app/appcontext.h"
#include "tools/versionfile.h"

using namespace muhe;

// Reads the raw bytes against version 30, checks that the verdict agrees with the texts returned,
// then stores the reading in a fresh context, even when it failed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const VersionReading reading = readVersionFile(QByteArrayView(data, static_cast<qsizetype>(size)), 30);
    const int result = static_cast<int>(reading.checkResult);
    FUZZ_CHECK(result >= static_cast<int>(UpdateCheck::Failed) && result <= static_cast<int>(UpdateCheck::Newer));
    if (reading.checkResult != UpdateCheck::Failed) {
        int version = 0;
        FUZZ_CHECK(reading.version && reading.title && reading.content);
        FUZZ_CHECK(parseStrictInteger(*reading.version, &version));
        // The equality binds both ways: 31 must give Newer, while 30 or 29 must give some other
        // result.
        FUZZ_CHECK((reading.checkResult == UpdateCheck::Newer) == (version > 30));
    }
    AppContext context;
    storeVersionTexts(reading, context);
    return 0;
}
