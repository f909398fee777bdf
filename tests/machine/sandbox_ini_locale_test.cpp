// machine.ini is ASCII whatever the locale: a drive section named with a
// Latin-1 letter is no drive, and every other letter keeps its place.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "platform/machine/machine.h"
#include "support/sandbox.h"

namespace {

// A Latin-1 locale, made with localedef in `folder` when the system has none.
bool useLatin1Locale(const std::string& folder)
{
    for (const char* name : {"fr_FR.ISO-8859-1", "en_US.ISO-8859-1", "de_DE.ISO-8859-1", "fr_FR", "en_US"})
        if (std::setlocale(LC_CTYPE, name) && std::isalpha(0xE9))
            return true;
    const std::string made = folder + "/fr_FR.ISO-8859-1";
    if (kv::test::Run({"localedef", "-f", "ISO-8859-1", "-i", "fr_FR", made}).exitCode > 1)
        return false;  // 1 means made, with warnings
    ::setenv("LOCPATH", folder.c_str(), 1);
    const bool set = std::setlocale(LC_CTYPE, "fr_FR.ISO-8859-1") && std::isalpha(0xE9);
    ::unsetenv("LOCPATH");
    return set;
}

}  // namespace

TEST(MachineIni, NonAsciiDriveLettersAreIgnoredUnderALatin1Locale)
{
    kv::test::Sandbox sandbox;
    sandbox.folder("c");
    sandbox.folder("r");
    const bool latin1 = useLatin1Locale(sandbox.dir());
    sandbox.describe("[system]\nroot = c\n[drive \xE9]\nroot = r\n[DRIVE \xC9]\nroot = r\n"
                     "[Drive R]\ntype = ramdisk\nroot = r\n");
    const auto volumes = kv::machine::current().volumes();
    std::setlocale(LC_CTYPE, "C");
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[0].letter, 'C');
    EXPECT_EQ(volumes[1].letter, 'R');
    EXPECT_EQ(volumes[1].driveType, unsigned(kv::machine::kRamDisk));
    EXPECT_EQ(kv::machine::logicalDriveMask(), (1u << 2) | (1u << ('R' - 'A')));
    if (!latin1)
        GTEST_SKIP() << "no Latin-1 locale here: checked under the C locale only";
}
