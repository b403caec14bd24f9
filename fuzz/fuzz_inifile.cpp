// config.ini as the program reads and writes it: the values it reads, the check of every entry
// against our keys, then one value written and read back; a write keeps the value it was given.
#include "fuzzinput.h"

#include "data/config/inifile.h"
#include "data/config/settingsrules.h"

using namespace muhe;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    IniFile ini = IniFile::fromContent(fuzz::bytesOf(data, size));
    const QString other = QStringLiteral("Other");
    ini.readInteger(other, QStringLiteral("MoreSoft"), 0);
    ini.readInteger(other, QStringLiteral("Soft_ID"), -1);
    ini.readString(QStringLiteral("Endpoints"), QStringLiteral("Site"));
    ini.readString(QStringLiteral("Endpoints"), QStringLiteral("Gateway"));
    const int rows = integerSetting(ini, QStringLiteral("Dispatch"), QStringLiteral("RowsPerVisit"));
    FUZZ_CHECK(rows >= 1);
    FUZZ_CHECK(checkSettings(ini).size() <= ini.entries().size());

    ini.writeInteger(other, QStringLiteral("Soft_ID"), 7);
    const IniFile written = IniFile::fromContent(ini.content());
    FUZZ_CHECK(written.readInteger(other, QStringLiteral("Soft_ID"), -1) == 7);
    return 0;
}
