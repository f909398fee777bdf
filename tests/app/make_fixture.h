// A sandbox machine with one removable card (disk 1, volume D:) and an
// operator who types a card label, picks an image, ticks "Yes" and presses
// "Make", answering every box and, when told, the format dialog.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/format_driver.h"
#include "support/operator.h"
#include "support/sandbox.h"

namespace kv::test {

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kCylinder = 255 * 63 * 512;

struct MakeRun {
    std::string label;                  // typed into the disk list
    std::string image;                  // host path to pick with "Open"; empty: none
    bool partition = false;             // tick "Yes"
    std::optional<FormatAction> format; // how the format dialog is answered
    std::function<void()> beforeMake = {};
    std::function<void()> whenFormatDialogOpens = {};  // runs once, before the dialog is answered
};

class MakeTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the card image (sparse) with one FAT32 partition so it has a volume.
    void describeMachine(uint64_t cardBytes, bool removable = true);
    std::vector<std::string> make(const MakeRun& run);
    std::string writeImage(const std::string& name, const std::string& bytes);
    // A copy of the card as it is now, to compare the card with (by cmp).
    std::string copyOfCard();

    Sandbox sandbox_;
    std::string card_;
    std::optional<FormatReport> formatReport_;
    std::string stderr_;
};

std::string RandomBytes(size_t length, unsigned seed);

}  // namespace kv::test
