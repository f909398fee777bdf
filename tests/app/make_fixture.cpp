/*
 * Provides the MakeTest fixture behind the "Make" tests. A test first calls describeMachine to
 * build a sandbox machine whose one disk is a partitioned card image, with "work" as the current
 * directory. It then calls make, which drives one main dialog: "Open" picks the image, "Yes" is
 * ticked if asked, the label is typed and "Make" is pressed, with a FormatDriver answering the
 * format dialog when a format action is given. make returns the message texts shown and keeps
 * stderr and the format report in fields for later checks. SetUp and TearDown both clear injected
 * storage faults, so no fault carries from one test into the next.
 */
#include "app/make_fixture.h"

#include <unistd.h>

#include <QWidget>

#include <fstream>
#include <random>

#include "app/OrvaldeMakerDlg.h"
#include "platform/storage/fault.h"

namespace kv::test {

void MakeTest::SetUp()
{
    kv::storage::fault::clear();
}

void MakeTest::TearDown()
{
    kv::storage::fault::clear();
}

void MakeTest::describeMachine(uint64_t cardBytes, bool removable)
{
    sandbox_.folder("c");
    card_ = sandbox_.image("card.img", cardBytes);
    sandbox_.partition("card.img", "label: dos\nstart=2048, type=c\n");
    sandbox_.describe(std::string("[system]\nroot = c\ndevice = 0\n[disk 1]\nimage = card.img\nremovable = ") +
                      (removable ? "yes" : "no") + "\n");
    // The language file is looked for in the parent of the working directory.
    ASSERT_EQ(chdir(sandbox_.folder("work").c_str()), 0);
}

std::vector<std::string> MakeTest::make(const MakeRun& run)
{
    Operator op;
    std::function<bool(QWidget*)> pick = Operator::PickFile(run.image);
    bool formatDialogSeen = false;
    op.setOnModal([&](QWidget* window) {
        // The picker takes the file dialog first. Every other window returns false and is left to
        // the operator's default answers. The callback only runs for the first window named
        // "formatDialog".
        if (pick(window))
            return true;
        if (!formatDialogSeen && window->objectName() == "formatDialog") {
            formatDialogSeen = true;
            if (run.whenFormatDialogOpens)
                run.whenFormatDialogOpens();
        }
        return false;
    });
    // Captures stderr across the whole run, including the format step.
    testing::internal::CaptureStderr();
    op.runMainDialog([&](CKavrinoDlg& dlg) {
        if (!run.image.empty())
            Click(dlg, IDC_BUTTON_OPEN);
        if (run.partition)
            Click(dlg, IDC_CHECK_PARTITION);
        TypeInto(dlg, IDC_COMBO_DISK, run.label);
        if (run.beforeMake)
            run.beforeMake();
        // The driver is made just before "Make" and lives through the click, so it is in place
        // when the format dialog opens. Its report is read only after the click returns; without a
        // format action, formatReport_ keeps any earlier value.
        std::optional<FormatDriver> driver;
        if (run.format)
            driver.emplace(*run.format);
        Click(dlg, IDC_BUTTON_MAKE);
        if (driver)
            formatReport_ = driver->report();
    });
    stderr_ = testing::internal::GetCapturedStderr();
    return op.texts();
}

std::string MakeTest::writeImage(const std::string& name, const std::string& bytes)
{
    std::string path = sandbox_.path(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string MakeTest::copyOfCard()
{
    std::string copy = sandbox_.path("card-copy.img");
    // Keeps the copy sparse. The path is returned even if cp fails, and the EXPECT records the
    // failure.
    EXPECT_EQ(kv::test::Run({"cp", "--sparse=always", card_, copy}).exitCode, 0);
    return copy;
}

std::string RandomBytes(size_t length, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(length, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator() % 255 + 1);  // never zero, so zero fill shows
    return bytes;
}

}  // namespace kv::test
