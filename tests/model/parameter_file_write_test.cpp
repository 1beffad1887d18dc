// Parameter files written by Save As and Save, read back through the real
// readers; with a device connected, the service values come from the device
// simulator through the real RS-232 worker and the real sequencer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/InitToolbar.h"
#include "app/device.h"
#include "app/fenmora.h"
#include "app/listboxtools.h"
#include "connection/rs232thread.h"
#include "connection/threadsafe_vars.h"
#include "devsim/devsim.h"
#include "model/file_funct.h"
#include "model/file_funct_write.h"
#include "model/parameter_model.h"
#include "platform/registry/registry.h"
#include "platform/ui/uidriver.h"
#include "platform/ui/uimodel.h"
#include "platform/ui/userint.h"
#include "platform/util/asynctimer.h"
#include "platform/util/paths.h"
#include "platform/util/utility.h"
#include "record_support.h"
#include "support/model_support.h"

namespace fs = std::filesystem;

namespace {

// The name every fixture configuration is copied under, so that loading by this name always finds
// the one just installed.
const char kConfig[] = "0012003405.ozc";
const char kOzr[] = VELTRANO_FIXTURES "/ozr";

// Returns a writable pointer into pParalist, or null; it is valid only until the next
// OpenConfigFile rebuilds the list.
ParaListEntry *Entry(int number)
{
    for (ParaListEntry &e : pParalist)
        if (e.paraNumber == number)
            return &e;
    return nullptr;
}

// A value as the device gives it: the entry is available.
void Give(int number, std::int32_t digits)
{
    // There is no null check here, so callers pass only numbers the loaded configuration lists.
    Entry(number)->digitValue = digits;
    // Only the unavailable flag is cleared; the other flags from the configuration stay.
    Entry(number)->listFlags &= ~LF_UNAVAILABLE;
}

// The text panel as the writers expect it: text box and two buttons without
// callbacks.
int NewTextPanel()
{
    // FILETEXT_KEEP and FILETEXT_ACCEPT are the controls the writers wait on; the tests press them
    // through AnswerText.
    const int panel = NewPanel(0, "Parameter File", 0, 0, 300, 500);
    NewCtrl(panel, CTRL_TEXT_BOX, FILETEXT_TEXT_BOX, "", 0, 0);
    NewCtrl(panel, CTRL_COMMAND_BUTTON, FILETEXT_KEEP, "Cancel", 250, 0);
    NewCtrl(panel, CTRL_COMMAND_BUTTON, FILETEXT_ACCEPT, "OK", 250, 100);
    return panel;
}

std::string TextBox(int panel)
{
    // Ten bytes larger than the file's text width, so a text box holding more than a file allows
    // would show it.
    char text[PARA_FILE_TEXT_WIDTH + 10] = {};
    GetCtrlVal(panel, FILETEXT_TEXT_BOX, text, sizeof text);
    return text;
}

void SetParaFileText(const std::string &text)
{
    // Clears the whole buffer, then copies at most its size minus one. The text therefore always
    // ends in a terminator, and longer texts are cut.
    std::memset(paraFileText, 0, sizeof paraFileText);
    std::memcpy(paraFileText, text.data(), std::min(text.size(), sizeof paraFileText - 1));
}

// Environment, configuration directory and an empty model, for both fixtures.
class WriteEnvironment : public ::testing::Test {
protected:
    void SetUpEnvironment(const char *configSource)
    {
        // mkdtemp replaces the six X's in place and creates the folder, so the path is unique for
        // this test.
        char tmpl[] = "/tmp/veltrano_ozw_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        setenv("VELTRANO_HOME", (root_ / "home").c_str(), 1);
        setenv("VELTRANO_MACHINE_DIR", (root_ / "machine").c_str(), 1);
        fs::create_directories(root_ / "home");
        fs::create_directories(root_ / "machine");
        fs::create_directories(root_ / "conf");
        // The chosen source is copied under kConfig's name, so each fixture picks the
        // configuration's content while the name stays the same.
        fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozc" / configSource, root_ / "conf" / kConfig);
        ASSERT_EQ(0, RegWriteString(HKEY_CURRENT_USER, "Software\\KestrovaleWerke\\Veltrano\\ConfPath",
                                    "Configuration_Path", (root_ / "conf").c_str()));
        // The locks and the connection record are made before anything calls Record();
        // TearDownEnvironment discards them last.
        ASSERT_EQ(CreateThreadSafeVariablesAndLocks(), 0);
        InitStrucToConnectInfo();
        ResetModelGlobals();
        ui::ResetModel();
        // The driver supplies the responder the popups go to and the visibility and image queries;
        // it is made after the UI model is reset.
        driver_ = std::make_unique<ui::UiDriver>();
        textPanel_ = NewTextPanel();
    }

    void TearDownEnvironment()
    {
        // The driver goes first, before the model it works on is reset.
        driver_.reset();
        ui::ResetModel();
        ResetModelGlobals();
        // The globals that BuildMainWindow sets are cleared, so the next test starts without a
        // toolbar or main panels.
        gToolbar = 0;
        panel1 = panel10 = 0;
        DiscardThreadSafeVariablesAndLocks();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // A copy of an .ozr fixture in the temporary folder.
    std::string Copy(const char *fixture, const char *as)
    {
        // copy_file throws if the target exists, which is why
        // FreeTextsRoundTripAndSavesDoNotDamageTheFile removes its copies at the end of each
        // round.
        const fs::path p = root_ / as;
        fs::copy_file(fs::path(kOzr) / fixture, p);
        return p.string();
    }

    // The Open command's reading steps on path; the fault and online lists
    // stand in for those the views build.
    int ReadBack(const std::string &path)
    {
        char name[CONFIG_NAME_WIDTH] = {};
        char p[FILE_NAME_WIDTH] = {};
        std::snprintf(p, sizeof p, "%s", path.c_str());
        // Mode 1 skips the dialog. A failed check or load returns -1 before the lists are set up.
        if (OpenParameterfile(name, p, 1) != 0 || OpenConfigFile(name, nullptr) != 0)
            return -1;
        pOnlineValues = {{30, 0, 0}, {31, 0, 0}, {0, 0, 0}};
        amtOnlPar = 2;
        ptrFaultValues = {{40, 0, 0}, {41, 0, 0}};
        amtFltPar = 2;
        return ReadParaFile(p, nullptr);
    }

    // The answers of the text dialog, taken when the writer polls.
    void AnswerText(int control, const std::string *text = nullptr)
    {
        // The value is posted before the commit, so that when the writer polls, the box already
        // holds the text the commit accepts.
        if (text)
            ui::PostValue(textPanel_, FILETEXT_TEXT_BOX, *text);
        ui::PostCommit(textPanel_, control);
    }

    fs::path root_;
    std::unique_ptr<ui::UiDriver> driver_;
    int textPanel_ = 0;
};

// ---- offline ------------------------------------------------------------------------

class ParameterFileWrite : public WriteEnvironment {
protected:
    void SetUp() override { SetUpEnvironment(kConfig); }
    void TearDown() override { TearDownEnvironment(); }

    // overwrite_existing is needed because SetUp already copied a configuration under this name;
    // the new one is loaded at once.
    void LoadConfig(const char *source)
    {
        fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozc" / source, root_ / "conf" / kConfig,
                      fs::copy_options::overwrite_existing);
        // OpenConfigFile takes a writable name buffer.
        char name[CONFIG_NAME_WIDTH] = "0012003405.ozc";
        ASSERT_EQ(0, OpenConfigFile(name, nullptr));
    }
};

TEST_F(ParameterFileWrite, SaveWritesTheFormatAndReadsBack)
{
    // The list holds entries without PF_PARAFILE (30, 31, 40, 41): neither
    // written nor counted. Checksums: (91 + value of 20) x 5/4, cut.
    const struct {
        const char *config;
        std::int32_t twoWord;
        const char *checksum;
    } cases[] = {
        {"protocol_14bit.ozc", (3 << 14) + 5, "61560"},
        {"0012003405.ozc", (3 << 16) + 5, "245880"},
        {"0012003405.ozc", static_cast<std::int32_t>(0xFFFF0001u), "-81805"},
        {"0012003405.ozc", 2000000000, "2500000113"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.config) + " " + std::to_string(c.twoWord));
        // Each case reloads the configuration, so flags and values start afresh.
        LoadConfig(c.config);
        // head supplies 12, 34 and 7 as the values of header numbers 1, 2 and 3. Its name and id
        // fields are empty, yet the file holds the device name and 101, so those are not taken
        // from head.
        head = {"", "", 12, 0, 34, 7};
        Give(10, 2);
        Give(20, c.twoWord);
        // 30 gets a value, but it is neither written nor counted.
        Give(30, 55);
        std::snprintf(paraFileText, sizeof paraFileText, "Line one\nLine two");
        const std::string path = (root_ / "new.ozr").string();
        // Removed first, so every case writes into a path that does not exist yet.
        fs::remove(path);

        ASSERT_EQ(0, SaveParafile(pParalist.data(), amountReadWriteables, textPanel_, path.c_str(), nullptr));
        // Sections are separated by a blank line, and every line ends in CRLF. Without a device or
        // an opened file there is no service section.
        const std::string expected = std::string("Veltrano_Parameter-File\r\n\r\n[Kennung]\r\nTest_Drive_ZX\r\n12\r\n101\r\n") +
                                     c.checksum + "\r\n\r\n[LISTE]\r\n1\t12\r\n2\t34\r\n3\t7\r\n10\t2\r\n20\t" +
                                     std::to_string(c.twoWord) + "\r\n\r\n[Text]\r\nLine one\r\nLine two\r\n\r\n";
        EXPECT_EQ(expected, ReadBytes(path));

        // Both values are reset first, so the checks below show what the read back brought.
        Entry(10)->digitValue = Entry(20)->digitValue = DIGITS_NOT_READ;
        std::memset(paraFileText, 0, sizeof paraFileText);
        ASSERT_EQ(0, ReadBack(path));
        EXPECT_EQ(2, Entry(10)->digitValue);
        EXPECT_EQ(c.twoWord, Entry(20)->digitValue);
        EXPECT_STREQ("Line one\nLine two", paraFileText);
        EXPECT_EQ(34, parafileHead.softwareId);
        EXPECT_EQ(7, parafileHead.hardwareId);
        EXPECT_EQ(0, Record().fileHasService);
        // The writers' checksum of the list read back is the stored one.
        std::int64_t sum = 0;
        CalculateChecksum(pParalist.data(), amountReadWriteables, &sum, nullptr);
        EXPECT_EQ(c.checksum, std::to_string(sum));
        // The read back sets valuesFromFile. It is cleared again, so the next case's Save takes
        // its header values from head.
        Change([](ConnectInfo &ci) { ci.valuesFromFile = 0; });
    }
}

// The messages the popups showed, "title|text" each.
std::string Messages(ui::UiDriver &driver)
{
    // Covers every popup the driver's responder has shown so far in the test, not only the newest
    // one.
    std::string out;
    for (const ui::PopupRequest &r : driver.responder().Shown())
        out += r.title + "|" + r.message + "\n";
    return out;
}

TEST_F(ParameterFileWrite, TheLastEntryOfTheListIsWrittenCountedAndReadBack)
{
    // Fault time (41), the list's last entry, stored in files here too.
    std::string config = ReadBytes(root_ / "conf" / kConfig);
    // The record of 41 is found and asserted first, so that the replace cannot miss it silently;
    // only its last field is changed.
    const std::string record = "41\t0\t65535\t-2.5\t0.5\t1024\t";
    ASSERT_NE(config.find(record), std::string::npos);
    config.replace(config.find(record), record.size(), "41\t0\t65535\t-2.5\t0.5\t1536\t");
    WriteBytes(root_ / "conf" / kConfig, config);
    char name[CONFIG_NAME_WIDTH] = "0012003405.ozc";
    ASSERT_EQ(0, OpenConfigFile(name, nullptr));
    // The edit must leave 41 as the last of the amountReadWriteables entries, which is the case
    // this test covers.
    ASSERT_EQ(41, pParalist[static_cast<std::size_t>(amountReadWriteables) - 1].paraNumber);
    head = {"", "", 12, 0, 34, 7};
    Give(10, 2);
    Give(20, 100000);
    Give(41, 4321);

    const std::string path = (root_ / "last.ozr").string();
    ASSERT_EQ(0, SaveParafile(pParalist.data(), amountReadWriteables, textPanel_, path.c_str(), nullptr));
    const std::string written = ReadBytes(path);
    // (1 + 12 + 2 + 34 + 3 + 7 + 10 + 2 + 20 + 100000 + 41 + 4321) x 5/4, cut
    EXPECT_NE(written.find("\r\n130566\r\n"), std::string::npos) << "checksum not over the whole list:\n" << written;
    EXPECT_NE(written.find("\r\n20\t100000\r\n41\t4321\r\n\r\n[Text]"), std::string::npos) << written;

    // Read back: a refusal is answered, so that it is told, not waited on.
    Entry(10)->digitValue = Entry(20)->digitValue = Entry(41)->digitValue = DIGITS_NOT_READ;
    // Three Yes answers are queued, so that a refusal popup is answered instead of blocking; the
    // following check shows that none was needed.
    for (int i = 0; i < 3; ++i)
        driver_->responder().QueueYes();
    EXPECT_EQ(0, ReadBack(path)) << "the file just written was refused:\n" << Messages(*driver_) << written;
    EXPECT_EQ("", Messages(*driver_));
    EXPECT_EQ(2, Entry(10)->digitValue);
    EXPECT_EQ(100000, Entry(20)->digitValue);
    EXPECT_EQ(4321, Entry(41)->digitValue) << "the last entry was not read back";
}

TEST_F(ParameterFileWrite, SaveOfAnOpenedFileKeepsItsTextAndServiceSection)
{
    // Something stray behind an empty line after the section is not kept.
    const std::string path = Copy("valid.ozr", "opened.ozr");
    // The stray words follow an empty line after the service section; the tail check below shows
    // that the save drops them.
    WriteBytes(path, ReadBytes(path) + "\r\nstray words\r\n");
    ASSERT_EQ(0, ReadBack(path));
    Give(10, 2);
    const std::string before = ReadBytes(path);

    // Saving to the path that was just read keeps the file's text and its service section.
    ASSERT_EQ(0, SaveParafile(pParalist.data(), amountReadWriteables, textPanel_, path.c_str(), nullptr));
    const std::string after = ReadBytes(path);
    // Header values from the file read (valuesFromFile 1), not the device's.
    EXPECT_NE(std::string::npos, after.find("[LISTE]\r\n1\t12\r\n2\t34\r\n3\t7\r\n10\t2\r\n20\t100000\r\n\r\n"));
    const std::string tail = "[Text]\r\nCommissioning set, line A.\r\nChecked by service.\r\n\r\n"
                             "[Service]\r\n030_00123\r\n031_00456\r\n040_00001\r\n041_00200\r\n";
    ASSERT_GE(after.size(), tail.size());
    EXPECT_EQ(tail, after.substr(after.size() - tail.size()));
    // Save writes without showing the text dialog.
    EXPECT_FALSE(driver_->Visible(textPanel_));

    ASSERT_EQ(0, ReadBack(path));
    EXPECT_EQ(2, Entry(10)->digitValue);
    // The kept service lines read back into the online and fault lists.
    EXPECT_EQ(456, pOnlineValues[1].digitValue);
    EXPECT_EQ(200, ptrFaultValues[1].digitValue);
    EXPECT_EQ(1, Record().fileHasOnline);

    // A file without a service section gets none.
    const std::string older = Copy("older_format.ozr", "older.ozr");
    ASSERT_EQ(0, ReadBack(older));
    // A file read without a service section is saved without one, and a read of it leaves
    // fileHasService at 0.
    ASSERT_EQ(0, SaveParafile(pParalist.data(), amountReadWriteables, textPanel_, older.c_str(), nullptr));
    EXPECT_EQ(std::string::npos, ReadBytes(older).find("[Service]"));
    ASSERT_EQ(0, ReadBack(older));
    EXPECT_EQ(0, Record().fileHasService);
}

TEST_F(ParameterFileWrite, AValueTheDeviceRefusedStaysUnavailableWhenReadBack)
{
    // Reloading the configuration resets the values and flags left by SetUp.
    LoadConfig(kConfig);
    head = {"", "", 12, 0, 34, 7};
    Give(10, 2);
    // Refused when the set was read: unavailable, with the refusal's data
    // word as its digits.
    Entry(20)->digitValue = 0;
    Entry(20)->listFlags |= LF_UNAVAILABLE;
    const std::string path = (root_ / "refused.ozr").string();
    ASSERT_EQ(0, SaveParafile(pParalist.data(), amountReadWriteables, textPanel_, path.c_str(), nullptr));
    // An unavailable entry is written with DIGITS_NOT_READ in place of its digits, here in place
    // of 0.
    EXPECT_NE(std::string::npos, ReadBytes(path).find("\r\n20\t" + std::to_string(DIGITS_NOT_READ) + "\r\n"));

    ASSERT_EQ(0, ReadBack(path));
    EXPECT_EQ(0u, Entry(10)->listFlags & LF_UNAVAILABLE);
    EXPECT_EQ(DIGITS_NOT_READ, Entry(20)->digitValue);
    // Write Device skips unavailable entries: the marker never reaches it.
    EXPECT_EQ(LF_UNAVAILABLE, Entry(20)->listFlags & LF_UNAVAILABLE);
}

TEST_F(ParameterFileWrite, FreeTextsRoundTripAndSavesDoNotDamageTheFile)
{
    // This one is 500 + 2 + 497 = 999 characters, with an empty line inside. The next is 500 + 2 +
    // 495 + 1 = 998 and ends in a newline.
    const std::string inner999 = std::string(500, 'a') + "\n\n" + std::string(497, 'b');
    const std::string inner998 = std::string(500, 'a') + "\n\n" + std::string(495, 'b') + "\n";
    // These are brackets and section names inside the text, in several spellings, together with
    // the two long texts, and all must survive the sections around them.
    const std::string texts[] = {
        "line [A] and [B",
        "see\n[Service]\nnext",
        "[service] first\n\nand last [SERVICE]",
        inner999,
        inner998,
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        // Save of a file with a service section, twice: the second save
        // writes the same bytes, the service values still read.
        const std::string path = Copy("valid.ozr", "text.ozr");
        // The file is read first, so that Save knows its service section and keeps it.
        ASSERT_EQ(0, ReadBack(path));
        SetParaFileText(text);
        ASSERT_EQ(0, SaveParafile(pParalist.data(), amountReadWriteables, textPanel_, path.c_str(), nullptr));
        const std::string first = ReadBytes(path);
        std::memset(paraFileText, 0, sizeof paraFileText);
        ASSERT_EQ(0, ReadBack(path));
        EXPECT_EQ(text, std::string(paraFileText));
        EXPECT_EQ(1, Record().fileHasOnline);
        EXPECT_EQ(456, pOnlineValues[1].digitValue);
        ASSERT_EQ(0, SaveParafile(pParalist.data(), amountReadWriteables, textPanel_, path.c_str(), nullptr));
        // A second save of the same set gives the same bytes, so a save does not change a file it
        // wrote.
        EXPECT_EQ(first, ReadBytes(path));

        // Save As into a new file without a device: no service values.
        const std::string fresh = (root_ / "fresh.ozr").string();
        char out[FILE_NAME_WIDTH] = {};
        // The queued path answers the file dialog, and the posted text with ACCEPT answers the
        // text dialog.
        driver_->responder().QueueText(fresh);
        AnswerText(FILETEXT_ACCEPT, &text);
        ASSERT_EQ(ParaFileWritten,
                  WriteParafileDialog(pParalist.data(), amountReadWriteables, textPanel_, out, nullptr));
        std::memset(paraFileText, 0, sizeof paraFileText);
        ASSERT_EQ(0, ReadBack(fresh));
        EXPECT_EQ(text, std::string(paraFileText));
        // A new file saved without a device has no service section, so no online values are read
        // from it.
        EXPECT_EQ(0, Record().fileHasOnline);
        // Save As over it offers the text whole.
        driver_->responder().QueueText(fresh);
        // KEEP without a posted value writes the text the dialog offered, which is the text of the
        // file being replaced.
        AnswerText(FILETEXT_KEEP);
        ASSERT_EQ(ParaFileWritten,
                  WriteParafileDialog(pParalist.data(), amountReadWriteables, textPanel_, out, nullptr));
        EXPECT_EQ(text, TextBox(textPanel_));
        ASSERT_EQ(0, ReadBack(fresh));
        EXPECT_EQ(text, std::string(paraFileText));
        // Both files are removed, so Copy and the new file start afresh next round.
        fs::remove(path);
        fs::remove(fresh);
    }
}

TEST_F(ParameterFileWrite, SaveAsDialogAndText)
{
    char name[] = "0012003405.ozc";
    ASSERT_EQ(0, OpenConfigFile(name, nullptr));
    // Header value 5 for number 3 here, as the written list below shows.
    head = {"", "", 12, 0, 34, 5};
    Give(10, 1);
    Give(20, 70000);
    char path[FILE_NAME_WIDTH] = {};
    auto &responder = driver_->responder();

    // Cancelled: nothing written.
    responder.QueueCancel();
    EXPECT_EQ(ParaFileNotChosen, WriteParafileDialog(pParalist.data(), amountReadWriteables, textPanel_, path, nullptr));
    ASSERT_EQ(1u, responder.Shown().size());
    const ui::PopupRequest r = responder.Shown()[0];
    EXPECT_EQ("Save As", r.title);
    EXPECT_EQ("*.ozr", r.pattern);
    // The file dialog suggests the pattern itself as the name.
    EXPECT_EQ("*.ozr", r.defaultName);
    EXPECT_EQ(VAL_SAVE_BUTTON, r.buttonType);
    EXPECT_TRUE(r.restrictExtension);
    EXPECT_TRUE(r.allowCancel);
    EXPECT_FALSE(r.allowMakeDirectory);

    // Not a parameter file: left as it is, no text dialog, and told.
    const fs::path other = root_ / "notes.ozr";
    // A file without the parameter file format is left untouched. The queued Yes answers the error
    // popup, which is the third request after the two file dialogs.
    WriteBytes(other, "just some notes\r\n");
    responder.QueueText(other.string());
    responder.QueueYes();
    EXPECT_EQ(ParaFileNotParaFile, WriteParafileDialog(pParalist.data(), amountReadWriteables, textPanel_, path, nullptr));
    EXPECT_EQ("just some notes\r\n", ReadBytes(other));
    EXPECT_FALSE(driver_->Visible(textPanel_));
    ASSERT_EQ(3u, responder.Shown().size());
    EXPECT_EQ("Error! (file_funct 905)", responder.Shown()[2].title);
    EXPECT_EQ("    parameterfile could not be written!\n" + other.string() +
                  "\n(it is no parameter file, and it is left as it was)",
              responder.Shown()[2].message);

    // A new file with the text typed into the dialog.
    const fs::path fresh = root_ / "fresh.ozr";
    const std::string typed = "First line\nSecond line";
    responder.QueueText(fresh.string());
    AnswerText(FILETEXT_ACCEPT, &typed);
    ASSERT_EQ(ParaFileWritten, WriteParafileDialog(pParalist.data(), amountReadWriteables, textPanel_, path, nullptr));
    // The chosen path is copied into path.
    EXPECT_EQ(fresh.string(), std::string(path));
    EXPECT_STREQ("First line\nSecond line", paraFileText);
    EXPECT_FALSE(driver_->Visible(textPanel_));
    const std::string bytes = ReadBytes(fresh);
    // Save As writes the label as [Liste], whereas Save in the earlier tests writes [LISTE].
    EXPECT_NE(std::string::npos, bytes.find("\r\n[Liste]\r\n1\t12\r\n2\t34\r\n3\t5\r\n10\t1\r\n20\t70000\r\n\r\n"
                                            "[Text]\r\nFirst line\r\nSecond line\r\n\r\n"));
    EXPECT_EQ(std::string::npos, bytes.find("[Service]")) << "no link, no service section";
    ASSERT_EQ(0, ReadBack(fresh.string()));
    EXPECT_EQ(70000, Entry(20)->digitValue);
    EXPECT_STREQ("First line\nSecond line", paraFileText);

    // Over an existing parameter file its old text is offered; keeping it
    // writes it again.
    const std::string existing = Copy("valid.ozr", "existing.ozr");
    // The text box holds something else beforehand, so the check below shows that the old file's
    // text replaced it.
    ResetTextBox(textPanel_, FILETEXT_TEXT_BOX, "left over");
    std::memset(paraFileText, 0, sizeof paraFileText);
    responder.QueueText(existing);
    AnswerText(FILETEXT_KEEP);
    ASSERT_EQ(ParaFileWritten, WriteParafileDialog(pParalist.data(), amountReadWriteables, textPanel_, path, nullptr));
    EXPECT_EQ("Commissioning set, line A.\nChecked by service.", TextBox(textPanel_));
    EXPECT_STREQ("Commissioning set, line A.\nChecked by service.", paraFileText);
    const std::string rewritten = ReadBytes(existing);
    EXPECT_NE(std::string::npos, rewritten.find("[Liste]"));
    EXPECT_NE(std::string::npos,
              rewritten.find("[Text]\r\nCommissioning set, line A.\r\nChecked by service.\r\n\r\n"));
    // Save As over a file with a service section does not take its old service lines.
    EXPECT_EQ(std::string::npos, rewritten.find("[Service]")) << "Save As takes no old service values";
    ASSERT_EQ(0, ReadBack(existing));

    // A new file keeps the text of the set being saved, offered in the dialog
    // (the text box may hold something else).
    const fs::path copy = root_ / "copy.ozr";
    ResetTextBox(textPanel_, FILETEXT_TEXT_BOX, "left over");
    // paraFileText holds the text of the set being saved; the box still holds "left over".
    std::snprintf(paraFileText, sizeof paraFileText, "Loaded text");
    responder.QueueText(copy.string());
    AnswerText(FILETEXT_KEEP);
    ASSERT_EQ(ParaFileWritten, WriteParafileDialog(pParalist.data(), amountReadWriteables, textPanel_, path, nullptr));
    EXPECT_EQ("Loaded text", TextBox(textPanel_));
    EXPECT_STREQ("Loaded text", paraFileText);
    EXPECT_NE(std::string::npos, ReadBytes(copy).find("[Text]\r\nLoaded text\r\n\r\n"));

    // A text longer than the file holds is cut.
    const std::string longText(1500, 'x');
    responder.QueueText(fresh.string());
    AnswerText(FILETEXT_ACCEPT, &longText);
    ASSERT_EQ(ParaFileWritten, WriteParafileDialog(pParalist.data(), amountReadWriteables, textPanel_, path, nullptr));
    ASSERT_EQ(0, ReadBack(fresh.string()));
    // The typed text of 1500 characters comes back cut to PARA_FILE_TEXT_WIDTH - 1.
    EXPECT_EQ(std::string(PARA_FILE_TEXT_WIDTH - 1, 'x'), std::string(paraFileText));
}

TEST_F(ParameterFileWrite, RefusedWritesLeaveTheOldFile)
{
    // Read first, so that a Save of the path would keep text and service section if it went
    // through.
    ASSERT_EQ(0, ReadBack(Copy("valid.ozr", "kept.ozr")));
    const std::string path = (root_ / "kept.ozr").string();
    const std::string before = ReadBytes(path);
    // A file of the user's with the name a fixed temporary file would take.
    { std::ofstream(path + ".tmp") << "mine"; }
    Give(10, 2);
    auto &responder = driver_->responder();

    // Write-protected: Save and Save As refuse it.
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read;
    // Read-only for owner and group; each refused write is answered by one queued Yes.
    fs::permissions(path, readOnly);
    responder.QueueYes();
    EXPECT_EQ(ParaFileNotWritten,
              SaveParafile(pParalist.data(), amountReadWriteables, textPanel_, path.c_str(), nullptr));
    char out[FILE_NAME_WIDTH] = {};
    responder.QueueText(path);
    responder.QueueYes();
    AnswerText(FILETEXT_ACCEPT);
    EXPECT_EQ(ParaFileNotWritten, WriteParafileDialog(pParalist.data(), amountReadWriteables, textPanel_, out, nullptr));
    EXPECT_EQ(before, ReadBytes(path));
    // The refusals leave both the bytes and the permissions of the file as they were.
    EXPECT_EQ(readOnly, fs::status(path).permissions());

    // A writable file in a read-only folder.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    // With no write right on the folder, the file is refused even though it is writable itself.
    fs::permissions(root_, fs::perms::owner_read | fs::perms::owner_exec);
    responder.QueueYes();
    EXPECT_EQ(ParaFileNotWritten,
              SaveParafile(pParalist.data(), amountReadWriteables, textPanel_, path.c_str(), nullptr));
    // Write rights on the folder are restored before the next steps, and before TearDown removes
    // the folder.
    fs::permissions(root_, fs::perms::owner_all);
    EXPECT_EQ(before, ReadBytes(path));

    // A folder that does not exist: nothing is made.
    const std::string missing = (root_ / "no_such_dir" / "x.ozr").string();
    responder.QueueYes();
    EXPECT_EQ(ParaFileNotWritten,
              SaveParafile(pParalist.data(), amountReadWriteables, textPanel_, missing.c_str(), nullptr));
    // The writer creates no folders on the way to the path.
    EXPECT_FALSE(fs::exists(root_ / "no_such_dir"));

    const std::string notWritten = "    parameterfile could not be written!\n";
    const std::string protectedText = "\n(the file or its folder is write-protected)";
    std::vector<std::string> shown;
    for (const ui::PopupRequest &r : responder.Shown())
        if (r.kind == ui::PopupKind::Message)
            shown.push_back(r.title + ": " + r.message);
    // Four messages in order: Save (1003), Save As (905), Save into the locked folder (1003) and
    // the missing folder, which has its own reason.
    EXPECT_EQ((std::vector<std::string>{
                  "Error! (file_funct 1003): " + notWritten + path + protectedText,
                  "Error! (file_funct 905): " + notWritten + path + protectedText,
                  "Error! (file_funct 1003): " + notWritten + path + protectedText,
                  "Error! (file_funct 1003): " + notWritten + missing + "\n(the folder or the disk refused the write)",
              }),
              shown);

    // Once the way is free the same save goes through, keeps the file's
    // permissions and leaves the user's file and nothing else beside it.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(0, SaveParafile(pParalist.data(), amountReadWriteables, textPanel_, path.c_str(), nullptr));
    // The rewritten file keeps the permissions it had, group read included.
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read, fs::status(path).permissions());
    EXPECT_EQ("mine", ReadBytes(path + ".tmp"));
    std::vector<std::string> names;
    for (const fs::directory_entry &e : fs::directory_iterator(root_))
        if (e.path().filename().string().find("kept.ozr") != std::string::npos)
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // Besides the user's file, no other file with kept.ozr in its name is left in the folder.
    EXPECT_EQ((std::vector<std::string>{"kept.ozr", "kept.ozr.tmp"}), names);
    ASSERT_EQ(0, ReadBack(path));
    EXPECT_EQ(2, Entry(10)->digitValue);
}

// ---- with a device ------------------------------------------------------------------

constexpr int kCom = 3;
// The id of the canvas control that is turned into the tab control of the value pages.
constexpr int kValuesCanvas = 2;
// The simulator answers as a 14-bit device, which matches the protocol_14bit.ozc configuration.
constexpr devsim::Mode kMode = devsim::Mode::Rs232_14Bit;

class ParameterFileWriteConnected : public WriteEnvironment {
protected:
    void SetUp() override
    {
        // A device whose number fits seven bits is taken for a 14-bit one.
        SetUpEnvironment("protocol_14bit.ozc");
        // The folder through which the RS-232 worker and the simulator meet must exist before the
        // simulator starts.
        fs::create_directories(PortDirectory());
        BuildMainWindow();

        devsim::Options o;
        o.mode = kMode;
        o.portDir = PortDirectory();
        o.com = kCom;
        auto &p = o.devices[devsim::kSingle].params;
        // The simulated device's values. 20 and 21 form the two-word value of 20: 0 × 16384 + 1234
        // = 1234, as the written list in SaveAsStoresTheDevicesServiceValues shows.
        p[1].value = 12;
        p[2].value = 34;
        p[3].value = 5;
        p[10].value = 1;
        p[20].value = 0;
        p[21].value = 1234;
        p[30].value = 123;
        p[31].value = 1500;
        p[40].value = 1;
        p[41].value = 9;
        sim_ = std::make_unique<devsim::Simulator>(o);
        std::string error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
    }

    void TearDown() override
    {
        // The sequencer and worker are stopped before the simulator goes, and the environment,
        // with its locks, goes last.
        StopSequencerAndRs232Worker();
        sim_.reset();
        TearDownEnvironment();
    }

    // What start-up builds and the writers touch: the parameter tree, the
    // value pages, a menu bar and a toolbar whose last item is Devices.
    void BuildMainWindow()
    {
        panel1 = NewPanel(0, "Veltrano", 0, 0, 600, 800);
        bar_ = NewMenuBar(panel1);
        NewMenu(bar_, MENU_FILE, "__File", 0);
        NewMenuItem(bar_, MENU_FILE, MENU_FILE_SAVE, "__Save", 0, 0, nullptr, nullptr);
        NewMenu(bar_, MENU_DEVICE, "__Device", 0);
        NewMenu(bar_, MENU_HELP, "__Help", 0);
        SetPanelMenuBar(panel1, bar_);
        gToolbar = Toolbar_New(panel1, bar_, "", 0, 0);
        // Devices is inserted last, because the watch treats the last toolbar item apart from the
        // others.
        for (const char *d : {"Open File", "Save", "Connect"})
            Toolbar_InsertItem(gToolbar, TOOLBAR_END_OF_LIST, kToolbar_CommandButton, 1, d, kToolbar_NoCallback, 0,
                               nullptr, nullptr, 0);
        Toolbar_InsertItem(gToolbar, TOOLBAR_END_OF_LIST, kToolbar_MenuButton, 1, "Devices", kToolbar_NoCallback, 0,
                           nullptr, nullptr, 0);

        panel10 = NewPanel(panel1, "Parameter", 0, 0, 400, 500);
        NewCtrl(panel10, CTRL_TREE, PANEL10_TREE, "", 0, 0);
        InsertTreeColumn(panel10, PANEL10_TREE, -1, "Value");
        InsertTreeColumn(panel10, PANEL10_TREE, -1, "Unit");
        // The tree's two top rows are found by their labels; the heading is looked up again in
        // SaveRefreshesTheKeptServiceLinesAndClearsMarks.
        InsertTreeItem(panel10, PANEL10_TREE, VAL_CHILD, -1, VAL_LAST, kDeviceRootLabel, nullptr, 0);
        InsertTreeItem(panel10, PANEL10_TREE, VAL_CHILD, -1, VAL_LAST, kParameterHeadLabel, nullptr, 0);
        panel8 = NewPanel(panel1, "Online", 0, 0, 200, 300);
        NewCtrl(panel8, CTRL_TREE, PANEL8_TREE, "", 0, 0);
        InsertTreeColumn(panel8, PANEL8_TREE, -1, "Value");
        InsertTreeColumn(panel8, PANEL8_TREE, -1, "Unit");
        InsertTreeItem(panel8, PANEL8_TREE, VAL_CHILD, -1, VAL_LAST, "Online Values:", nullptr, 0);
        panel7 = NewPanel(panel1, "Fault", 0, 0, 200, 300);
        NewCtrl(panel7, CTRL_TREE, PANEL7_TREE, "", 0, 0);
        InsertTreeColumn(panel7, PANEL7_TREE, -1, "Value");
        InsertTreeColumn(panel7, PANEL7_TREE, -1, "Unit");
        InsertTreeItem(panel7, PANEL7_TREE, VAL_CHILD, -1, VAL_LAST, kErrorMemoryLabel, nullptr, 0);
        NewCtrl(panel1, CTRL_CANVAS, kValuesCanvas, "", 0, 0);
        tabCtrl = EasyTab_ConvertFromCanvas(panel1, kValuesCanvas);
        const int pages[] = {panel8, panel7};
        // The online and fault panels become the tab pages, with the online page active.
        EasyTab_AddPanels(panel1, tabCtrl, 1, pages, 2);
        EasyTab_SetAttribute(panel1, tabCtrl, ATTR_EASY_TAB_ACTIVE_PANEL, panel8);
        DisplayPanel(panel1);
    }


    bool WaitFor(const std::function<bool()> &pred, int timeoutMs = 15000)
    {
        // The timeout is in milliseconds; the driver keeps running the UI while the predicate is
        // polled.
        return WaitUntil(*driver_, pred, timeoutMs);
    }

    static bool Cycling()
    {
        const int s = Record().timerStep;
        // These are the three steps of the cyclic reading; any of them means the link has come up
        // and the lists are filled.
        return s == StepCyclic || s == StepCyclicWait || s == StepCyclicCopy;
    }

    void ConnectAndFill()
    {
        // A positive result means the link and the sequencer were started; the wait then gives
        // them time to reach cyclic reading.
        ASSERT_GT(StartRs232LinkAndSequencer(kCom), 0);
        ASSERT_TRUE(WaitFor(Cycling)) << "step " << Record().timerStep;
    }

    // Watches the menus and toolbar from another thread while a writer waits
    // for the service text.
    struct Watch {
        std::atomic<bool> stop{false};
        // Set once, on any poll that sees every menu and every toolbar item but the last one
        // dimmed together.
        std::atomic<bool> sawLocked{false};   // every menu and item but Devices dimmed
        std::atomic<bool> sawDevicesDimmed{false};
        std::thread thread;
    };
    void StartWatch(Watch &w)
    {
        // The thread holds this and w by reference, so StopWatch must join it before w goes out of
        // scope.
        w.thread = std::thread([this, &w] {
            while (!w.stop) {
                // Menus and items start true and are and-ed over every entry; with no toolbar
                // items at all, items stays false.
                bool menus = true;
                for (const ui::MenuEntry &m : ui::MenuBarMenus(bar_))
                    menus = menus && m.dimmed;
                int n = 0;
                Toolbar_GetNumItems(gToolbar, &n);
                bool items = n > 0;
                for (int i = 0; i < n; ++i) {
                    int control = 0, dimmed = 0;
                    Toolbar_GetCtrlFromIndex(gToolbar, i, &control);
                    GetCtrlAttribute(Toolbar_GetPanel(gToolbar), control, ATTR_DIMMED, &dimmed);
                    if (i < n - 1)
                        items = items && dimmed;
                    else if (dimmed)
                        w.sawDevicesDimmed = true;
                }
                if (menus && items)
                    w.sawLocked = true;
                // Polls about every two milliseconds until stop is set.
                Delay(0.002);
            }
        });
    }
    static void StopWatch(Watch &w)
    {
        w.stop = true;
        w.thread.join();
    }

    // Looks at the menus only; menus still dimmed after a writer returns show up here.
    bool AnythingDimmed()
    {
        for (const ui::MenuEntry &m : ui::MenuBarMenus(bar_))
            if (m.dimmed)
                return true;
        return false;
    }

    int bar_ = 0;
    std::unique_ptr<devsim::Simulator> sim_;
};

TEST_F(ParameterFileWriteConnected, SaveAsStoresTheDevicesServiceValues)
{
    ConnectAndFill();
    const fs::path path = root_ / "device.ozr";
    char out[FILE_NAME_WIDTH] = {};
    const std::string typed = "From the device";
    driver_->responder().QueueText(path.string());
    AnswerText(FILETEXT_ACCEPT, &typed);

    Watch watch;
    StartWatch(watch);
    const int result = WriteParafileDialog(pParalist.data(), amountReadWriteables, textPanel_, out, nullptr);
    StopWatch(watch);
    ASSERT_EQ(ParaFileWritten, result);
    // The menus and the toolbar were locked while the writer waited, Devices never was, and all of
    // it is free again afterwards.
    EXPECT_TRUE(watch.sawLocked) << "menus and toolbar dimmed while waiting";
    EXPECT_FALSE(watch.sawDevicesDimmed);
    EXPECT_FALSE(AnythingDimmed());

    // The service list of [Lparameter] 60 numbers: one line per parameter the
    // device knows, then the file ends.
    const std::string bytes = ReadBytes(path);
    // One line per parameter the device knows, each a three-digit number and a five-digit value;
    // the section ends the file.
    const std::string service = "\r\n[Text]\r\nFrom the device\r\n\r\n[Service]\r\n"
                                "001_00012\r\n002_00034\r\n003_00005\r\n010_00001\r\n020_00000\r\n021_01234\r\n"
                                "030_00123\r\n031_01500\r\n040_00001\r\n041_00009\r\n";
    ASSERT_GE(bytes.size(), service.size());
    EXPECT_EQ(service, bytes.substr(bytes.size() - service.size()));
    // Here 20 holds 1234, the device's two words 0 and 1234 combined for 14 bits.
    EXPECT_NE(std::string::npos, bytes.find("[Liste]\r\n1\t12\r\n2\t34\r\n3\t5\r\n10\t1\r\n20\t1234\r\n"));

    const ConnectInfo ci = Record();
    // The dump handed over for the service read has been released.
    EXPECT_EQ(0, ci.dumpReady);
    EXPECT_EQ(nullptr, ci.pDumpText);
    // the sequencer runs on and may have handed over a cyclic list already
    EXPECT_TRUE(ci.pList == nullptr || ci.pList == pOnlineValues.data() || ci.pList == ptrFaultValues.data());
    EXPECT_TRUE(WaitFor([] { return Record().listKind == ListOnline; })) << "back to the cyclic reading";

    // The file passes its own check; the online values come from the device.
    // Reading rebuilds the lists, so the link goes first, as Open does it.
    SetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, 0);
    ASSERT_TRUE(WaitFor([] { return Record().timerBusy == 0; }));
    StopRs232Worker();
    ASSERT_EQ(0, ReadBack(path.string()));
    EXPECT_EQ(123, pOnlineValues[0].digitValue);
    EXPECT_EQ(1500, pOnlineValues[1].digitValue);
    EXPECT_EQ(1, Record().fileHasOnline);
    EXPECT_EQ(1, Record().fileHasFault);
}

TEST_F(ParameterFileWriteConnected, SaveRefreshesTheKeptServiceLinesAndClearsMarks)
{
    ConnectAndFill();
    // The loaded file keeps 30, 31, 40, 41 and a number the device lacks.
    const std::string path = Copy("valid.ozr", "loaded.ozr");
    std::string bytes = ReadBytes(path);
    // A line for 99, which the device lacks, is added after the last service line.
    WriteBytes(path, bytes.replace(bytes.find("041_00200"), 9, "041_00200\r\n099_00007"));
    std::snprintf(paraFileText, sizeof paraFileText, "Kept text");

    // Change marks on two rows: an ordinary parameter and a service one.
    int row10 = -1, row41 = -1, head = -1;
    GetTreeItemFromValue(panel10, PANEL10_TREE, VAL_ALL, 0, 10, &row10);
    GetTreeItemFromValue(panel10, PANEL10_TREE, VAL_ALL, 0, 41, &row41);
    GetTreeItemFromLabel(panel10, PANEL10_TREE, VAL_ALL, 0, kParameterHeadLabel, &head);
    ASSERT_GE(row10, 0);
    ASSERT_GE(row41, 0);
    SetTreeItemAttribute(panel10, PANEL10_TREE, row10, ATTR_IMAGE_INDEX, 3);
    // Each row gets a different mark image, so the checks after the save can tell the resets of
    // the two rows apart.
    SetTreeItemAttribute(panel10, PANEL10_TREE, row41, ATTR_IMAGE_INDEX, 4);
    // 30 changes in the device after the file was written, so the refreshed line must read 321.
    sim_->SetValue(30, 321);

    Watch watch;
    StartWatch(watch);
    const int result = SaveParafile(pParalist.data(), amountReadWriteables, textPanel_, path.c_str(), nullptr);
    StopWatch(watch);
    ASSERT_EQ(0, result);
    EXPECT_TRUE(watch.sawLocked);
    EXPECT_FALSE(AnythingDimmed());

    const std::string after = ReadBytes(path);
    // 30 now carries the device's value, and the line for 99 is gone because the device lacks it.
    const std::string tail = "[LISTE]\r\n1\t12\r\n2\t34\r\n3\t5\r\n10\t1\r\n20\t1234\r\n\r\n[Text]\r\nKept text\r\n\r\n"
                             "[Service]\r\n030_00321\r\n031_01500\r\n040_00001\r\n041_00009\r\n";
    ASSERT_GE(after.size(), tail.size());
    EXPECT_EQ(tail, after.substr(after.size() - tail.size()));
    EXPECT_EQ(2, driver_->ItemImage(panel10, PANEL10_TREE, row10));
    EXPECT_EQ(1, driver_->ItemImage(panel10, PANEL10_TREE, row41));
    EXPECT_EQ(0, driver_->ItemImage(panel10, PANEL10_TREE, head));
    EXPECT_TRUE(WaitFor(Cycling));
}

TEST_F(ParameterFileWriteConnected, LinkLostDuringTheServiceReadWritesNothingAndSaysSo)
{
    ConnectAndFill();
    // Slow answers, so that the link can be cut in the middle of the list.
    devsim::Fault slow;
    // Each answer is delayed by 40 ms, so the service read takes long enough to be cut in the
    // middle.
    slow.delayMs = 40;
    sim_->SetFault(slow);
    std::atomic<bool> stop{false};
    std::thread unplug([&] {
        // Waits until the service read has started and shown progress. stop ends the wait if that
        // step never comes.
        while (!stop && !(Record().timerStep == StepServiceAllProgress && Record().progressPercent > 0))
            Delay(0.005);
        if (!stop)
            sim_->Stop();
    });

    const fs::path path = root_ / "cut.ozr";
    char out[FILE_NAME_WIDTH] = {};
    driver_->responder().QueueText(path.string());
    AnswerText(FILETEXT_KEEP);
    // The text dialog is answered with KEEP, and the Yes answers the error popup about the lost
    // link.
    driver_->responder().QueueYes();
    const int result = WriteParafileDialog(pParalist.data(), amountReadWriteables, textPanel_, out, nullptr);
    // stop is set before the join, so the thread ends even if it never cut the link.
    stop = true;
    unplug.join();
    EXPECT_EQ(ParaFileNotWritten, result);
    EXPECT_FALSE(fs::exists(path)) << "no file without the service values";
    const std::vector<ui::PopupRequest> shown = driver_->responder().Shown();
    // Two requests: the file dialog, then the error.
    ASSERT_EQ(2u, shown.size());
    EXPECT_NE(std::string::npos, shown[1].message.find("service values could not be read")) << shown[1].message;
    EXPECT_FALSE(AnythingDimmed());

    // The worker's offline step stands; once the device is back the road
    // runs again by itself.
    const ConnectInfo ci = Record();
    // The link is down and the cyclic reading has stopped.
    EXPECT_EQ(0, ci.linkUp);
    EXPECT_NE(StepCyclic, ci.timerStep);
    sim_->ClearFaults();
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
    // Once the simulator runs again, the link comes back to cyclic reading without a new connect;
    // the longer timeout leaves room for that.
    EXPECT_TRUE(WaitFor(Cycling, 20000)) << "step " << Record().timerStep;
}

} // namespace
