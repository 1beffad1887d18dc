#pragma once
// Print tests: a Qt application for measuring text, the main window's trees
// and file-text box on the headless user-interface model, print dialogs
// answered by a scripted responder, and the printed PDF read back.
#include <memory>
// GCC 12 reports false uninitialised uses inside <regex> in sanitizer builds.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <string>
#include <vector>

#include "app/tree_fixture.h"
#include "platform/print/print.h"

namespace printtest {

// Output of a command (stdout), empty when it cannot run.
std::string Capture(const std::string &command);
// The PDF's text laid out as printed; pages end with a form feed.
std::string PdfText(const std::string &path);
std::vector<std::string> PdfPages(const std::string &path);
// The PDF as poppler's XML: every text with its position, font and <b>.
std::string PdfXml(const std::string &path);
// Occurrences of needle in text.
int Count(const std::string &text, const std::string &needle);

class PrintTest : public treetest::TreeTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A printer context on a PDF file, as the print dialog hands it out.
    HDC OpenPdfContext(const std::string &path);
    // The file-text box that the print-out reads.
    static int FileTextBox() { return 2; }

    std::string Pdf(const char *name = "out.pdf") const { return (root_ / name).string(); }
    std::shared_ptr<ui::ScriptedResponder> responder;
};

}  // namespace printtest
