// The password dialog in the real widgets: once the typed password has been
// checked, neither the model, nor the widget, nor freed memory of the
// process holds it.
#include "support/qt_fixture.h"
#include "support/x_desktop.h"

#include "app/fenmora.h"
#include "app/password.h"
#include "model/parameter_model.h"
#include "platform/ui/userint.h"
#include "platform/util/wipe.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QLineEdit>
#include <QWindow>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The password, each byte XOR 0x20, so that the program's image does not
// hold it in the clear; the token is made from it with the default keys.
const unsigned char kHidden[] = {0x73, 0x45, 0x52, 0x56, 0x49, 0x43, 0x45, 0x14, 0x12};
const char kToken[] = "B22D01D935822D479D";
constexpr std::size_t kLength = sizeof kHidden;
// What the X server and a loaded machine may take to deliver a window or a key.
constexpr int kXWaitMs = 30000;

// A page of its own that holds the looked-for patterns; the scan leaves it out.
struct Needles {
    unsigned char *page = nullptr;
    std::size_t pageSize = 0;
    const unsigned char *ascii = nullptr;   // the password as typed
    const unsigned char *utf16 = nullptr;   // as Qt keeps text
    Needles()
    {
        pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void *p = mmap(nullptr, pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        page = p == MAP_FAILED ? nullptr : static_cast<unsigned char *>(p);
        if (!page)
            return;
        for (std::size_t i = 0; i < kLength; ++i) {
            page[i] = kHidden[i] ^ 0x20;
            page[64 + 2 * i] = kHidden[i] ^ 0x20;
            page[64 + 2 * i + 1] = 0;
        }
        ascii = page;
        utf16 = page + 64;
    }
    ~Needles()
    {
        if (page)
            munmap(page, pageSize);
    }
};

struct Pattern {
    const char *name;
    const unsigned char *bytes;
    std::size_t size;
};

// Where in the process's writable memory (heap, stacks, anonymous and data
// mappings) each pattern lies, read through /proc/self/mem; the regions in
// skip are left out. One line per find: pattern name and mapping.
std::vector<std::string> FindInOwnMemory(const std::vector<Pattern> &patterns,
                                         const std::vector<std::pair<std::uintptr_t, std::uintptr_t>> &skip)
{
    std::vector<std::string> found;
    constexpr std::size_t kChunk = 1 << 20, kOverlap = 64;
    void *mapped = mmap(nullptr, kChunk + kOverlap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return {"no buffer"};
    auto *buffer = static_cast<unsigned char *>(mapped);
    auto skipped = skip;
    skipped.push_back({reinterpret_cast<std::uintptr_t>(buffer),
                       reinterpret_cast<std::uintptr_t>(buffer) + kChunk + kOverlap});
    const int mem = open("/proc/self/mem", O_RDONLY);
    std::ifstream maps("/proc/self/maps");
    std::vector<std::string> lines;
    for (std::string line; std::getline(maps, line);)
        lines.push_back(line);
    for (const std::string &line : lines) {
        std::istringstream in(line);
        std::string range, perms, offset, device, inode, name;
        in >> range >> perms >> offset >> device >> inode;
        std::getline(in >> std::ws, name);
        if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w' || name == "[vvar]" || name == "[vsyscall]")
            continue;
        // the kernel may join the left-out pages with their neighbours:
        // the parts of the mapping around them are scanned
        std::vector<std::pair<std::uintptr_t, std::uintptr_t>> parts = {
            {std::stoull(range.substr(0, range.find('-')), nullptr, 16),
             std::stoull(range.substr(range.find('-') + 1), nullptr, 16)}};
        for (auto [from, to] : skipped) {
            std::vector<std::pair<std::uintptr_t, std::uintptr_t>> rest;
            for (auto [begin, end] : parts) {
                if (begin < std::min(end, from))
                    rest.push_back({begin, std::min(end, from)});
                if (std::max(begin, to) < end)
                    rest.push_back({std::max(begin, to), end});
            }
            parts = rest;
        }
        for (auto [begin, end] : parts) {
            for (std::uintptr_t at = begin; at < end; at += kChunk) {
                const std::size_t want =
                    static_cast<std::size_t>(std::min<std::uintptr_t>(end - at, kChunk + kOverlap));
                const ssize_t got = pread(mem, buffer, want, static_cast<off_t>(at));
                if (got <= 0)
                    break;
                for (const Pattern &p : patterns) {
                    if (memmem(buffer, static_cast<std::size_t>(got), p.bytes, p.size))
                        found.push_back(std::string(p.name) + " in " + (name.empty() ? "anonymous memory" : name));
                }
            }
        }
    }
    close(mem);
    munmap(mapped, kChunk + kOverlap);
    return found;
}

class PasswordMemory : public QtViewTest {
protected:
    void TypeCheckAndScan(const std::function<void(QLineEdit *)> &type);
    void SetUp() override
    {
        QtViewTest::SetUp();
        panel1 = NewPanel(0, "Veltrano", 50, 50, 300, 500);
        panel5 = LoadPanel(panel1, uirFile, RES_PANEL_PASSWORD);
        ASSERT_GT(panel5, 0);
        g_passwordICtrlID = PasswordCtrl_ConvertFromString(panel5, PASSWORD_FIELD);
        pConfig = std::make_unique<ConfigFileHeader>();
        std::strcpy(pConfig->adminPasswordToken, kToken);
        // an administrator who types the right password again: the check
        // runs, and nothing but the check
        admin = 1;
    }
    void TearDown() override
    {
        admin = 3;
        pConfig.reset();
        panel1 = panel5 = 0;
        QtViewTest::TearDown();
    }
};

// Types the password into the dialog's field, then Enter, and checks that
// no copy of it is left anywhere. type() does the typing.
void PasswordMemory::TypeCheckAndScan(const std::function<void(QLineEdit *)> &type)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // the sanitizer's allocator keeps freed blocks aside as they were and
    // reserves terabytes of shadow memory: no scan of the plain heap
    (void)type;
    GTEST_SKIP() << "the memory scan needs the plain allocator";
#endif
    Needles needles;
    ASSERT_NE(needles.page, nullptr);
    const std::vector<Pattern> patterns = {
        {"the password", needles.ascii, kLength},
        {"its tail", needles.ascii + 1, kLength - 1},
        {"the password in UTF-16", needles.utf16, 2 * kLength},
    };
    const std::vector<std::pair<std::uintptr_t, std::uintptr_t>> skip = {
        {reinterpret_cast<std::uintptr_t>(needles.page),
         reinterpret_cast<std::uintptr_t>(needles.page) + needles.pageSize}};
    ASSERT_EQ(FindInOwnMemory(patterns, skip), std::vector<std::string>{}) << "before anything was typed";

    PassWord(0, 0, nullptr, 0);
    view->ApplyChanges();
    auto *edit = Ctrl<QLineEdit>(panel5, g_passwordICtrlID);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    type(edit);

    int visible = 1;
    ASSERT_TRUE(Until([&] {
        GetPanelAttribute(panel5, ATTR_VISIBLE, &visible);
        return !visible && edit->text().isEmpty();
    }, kXWaitMs)) << "typed: " << ui::CtrlText(panel5, g_passwordICtrlID).size() << " characters";
    EXPECT_EQ(admin, 1) << "the right password was taken";
    Settle();

    char field[300] = "x";
    PasswordCtrl_GetAttribute(panel5, g_passwordICtrlID, ATTR_PASSWORD_VAL, field, sizeof field);
    EXPECT_STREQ(field, "");
    EXPECT_EQ(ui::CtrlText(panel5, g_passwordICtrlID), "");
    EXPECT_FALSE(edit->isUndoAvailable());
    EXPECT_EQ(std::string(g_passwordVal, sizeof g_passwordVal), std::string(sizeof g_passwordVal, '\0'));
    EXPECT_EQ(FindInOwnMemory(patterns, skip), std::vector<std::string>{});
}

// Key events sent to the widget, as Qt delivers them.
TEST_F(PasswordMemory, TheCheckedPasswordIsNowhereInTheProcess)
{
    TypeCheckAndScan([&](QLineEdit *edit) {
        edit->setFocus();
        for (unsigned char hidden : kHidden)
            TypeText(edit, QString(QChar(static_cast<char16_t>(hidden ^ 0x20))));
        ASSERT_TRUE(Until([&] { return ui::CtrlText(panel5, g_passwordICtrlID).size() == kLength; }));
        PressKey(edit, Qt::Key_Return);
    });
}

// Real key presses of the X server (XTEST through xdotool) into the dialog
// on a private Xvfb: this test program runs itself there on the xcb
// platform and scans its own memory.
TEST_F(PasswordMemory, UnderXTheCheckedPasswordIsNowhereInTheProcess)
{
    if (std::getenv("VELTRANO_PASSWORD_X_CHILD")) {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        TypeCheckAndScan([&](QLineEdit *edit) {
            QWidget *dialog = edit->window();
            ASSERT_TRUE(Until([&] { return dialog->isVisible() && dialog->windowHandle() && dialog->windowHandle()->isExposed(); }, kXWaitMs));
            const std::string id = std::to_string(dialog->winId());
            ASSERT_EQ(0, std::system(("xdotool windowfocus --sync " + id + " >/dev/null 2>&1").c_str()));
            ASSERT_TRUE(Until([&] { return edit->hasFocus(); }, kXWaitMs)) << "the field has no focus";
            // the keys one by one: no text of the password in this process
            for (unsigned char hidden : kHidden) {
                char key[2] = {static_cast<char>(hidden ^ 0x20), '\0'};
                std::string command = std::string("xdotool key ") + key + " >/dev/null 2>&1";
                key[0] = '\0';
                ASSERT_EQ(0, std::system(command.c_str()));
                WipeString(command);
            }
            ASSERT_TRUE(Until([&] { return ui::CtrlText(panel5, g_passwordICtrlID).size() == kLength; }, kXWaitMs))
                << "typed: " << ui::CtrlText(panel5, g_passwordICtrlID).size() << " characters";
            ASSERT_EQ(0, std::system("xdotool key Return >/dev/null 2>&1"));
        });
        return;
    }
    XDesktop desktop(1024, 768, false);
    if (!desktop.Usable())
        GTEST_SKIP() << "needs Xvfb and xdotool";
    std::string command = "VELTRANO_PASSWORD_X_CHILD=1";
    for (const auto &[name, value] : desktop.ProgramEnvironment())
        command += " " + name + "=" + value;
    command += " /proc/" + std::to_string(getpid()) +
               "/exe --gtest_filter=PasswordMemory.UnderXTheCheckedPasswordIsNowhereInTheProcess 2>&1";
    std::string output;
    int status = -1;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            output.append(buf, n);
        status = pclose(p);
    }
    EXPECT_EQ(0, status) << output;
}

}  // namespace
