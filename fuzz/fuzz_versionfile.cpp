// The update site's version file, taken as UTF-8 text as the update check takes the body.
#include "fuzzinput.h"

#include "app/appcontext.h"
#include "tools/versionfile.h"

using namespace muhe;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    AppContext context;
    const VersionReading reading = readVersionFile(QString::fromUtf8(fuzz::bytesOf(data, size)), 30, context);
    FUZZ_CHECK(reading.checkResult >= 0 && reading.checkResult <= 2);
    if (reading.checkResult != 0) {
        int version = 0;
        FUZZ_CHECK(parseStrictInteger(context.UpdateVersion.get(), &version));
        FUZZ_CHECK((reading.checkResult == 2) == (version > 30));
    }
    return 0;
}
