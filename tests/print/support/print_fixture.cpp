#include "print_fixture.h"

#include <QApplication>

#include <array>
#include <cstdio>

#include "app/fenmora_files.h"

// Fontconfig keeps a cache it never frees; that is no leak of ours.
extern "C" const char *__lsan_default_suppressions()
{
    // The leak sanitizer reads this string as suppressions; the entry matches leaks by library
    // name.
    return "leak:libfontconfig.so\n";
}

namespace printtest {

namespace {

int g_argc = 1;
char g_arg0[] = "test_print";
char *g_argv[] = {g_arg0, nullptr};
QApplication *g_app = nullptr;   // kept for the whole run

}  // namespace

std::string Capture(const std::string &command)
{
    std::string out;
    // A command that cannot be started gives an empty string. pclose's exit status is ignored, so
    // a failing tool yields whatever it wrote.
    std::FILE *p = popen(command.c_str(), "r");
    if (!p)
        return out;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    pclose(p);
    return out;
}

std::string PdfText(const std::string &path)
{
    return Capture("pdftotext -layout '" + path + "' - 2>/dev/null");
}

std::vector<std::string> PdfPages(const std::string &path)
{
    std::vector<std::string> pages;
    const std::string text = PdfText(path);
    std::size_t start = 0;
    // Only text ending in a form feed becomes a page; anything after the last form feed is
    // dropped.
    for (std::size_t ff; (ff = text.find('\f', start)) != std::string::npos; start = ff + 1)
        pages.push_back(text.substr(start, ff - start));
    return pages;
}

std::string PdfXml(const std::string &path)
{
    return Capture("pdftohtml -xml -i -stdout -q '" + path + "' 2>/dev/null");
}

int Count(const std::string &text, const std::string &needle)
{
    int n = 0;
    // The search restarts one character after each hit, so overlapping hits count. Worked: "aa"
    // occurs twice in "aaa".
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

void PrintTest::SetUp()
{
    if (!QApplication::instance())
        g_app = new QApplication(g_argc, g_argv);
    TreeTest::SetUp();
    panel3 = NewFileTextPanel(0);
    ASSERT_GT(panel3, 0);
    int style = 0;
    // The text box is created only when reading its style fails, that is, when the panel does not
    // have one yet.
    if (GetCtrlAttribute(panel3, FileTextBox(), ATTR_CTRL_STYLE, &style) != 0) {
        ASSERT_EQ(FileTextBox(), NewCtrl(panel3, CTRL_TEXT_BOX, FileTextBox(), "", 10, 10));
    }
    responder = std::make_shared<ui::ScriptedResponder>();
    ui::SetPopupResponder(responder);
}

void PrintTest::TearDown()
{
    ui::SetPopupResponder(nullptr);
    DiscardPanel(panel3);
    panel3 = 0;
    std::memset(paraFileText, 0, sizeof paraFileText);
    std::memset(glFileName, 0, sizeof glFileName);
    TreeTest::TearDown();
}

HDC PrintTest::OpenPdfContext(const std::string &path)
{
    responder->QueueText(path);
    PRINTDLG pd;
    pd.Flags = PD_RETURNDC;
    if (!PrintDlg(&pd))
        return 0;
    return pd.hDC;
}

}  // namespace printtest
