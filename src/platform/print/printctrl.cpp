// Printing a tree control as it is shown: the column headers, then every row
// that is not hidden in a collapsed item, label indented by its level.
#include "platform/print/print.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/uimodel.h"
#include "platform/util/textcodec.h"

namespace {

// Texts from Windows machines may be Windows-1252.
QString Shown(const std::string &text)
{
    const std::string shown = platform::ShownUtf8(text);
    return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
}

// Column widths and indents are stored in screen pixels at this density and scaled to the
// printer's resolution.
constexpr double kScreenDpi = 96.0;
constexpr double kIndentPx = 20.0;   // per tree level, on the screen

// One printed row. Cell i prints under column i, so the label in cell 0 belongs to column 0.
struct Row {
    int level = 0;
    bool bold = false;
    std::vector<std::string> cells;   // column 0 first
};

std::vector<Row> ShownRows(const ui::ItemsSnapshot &s)
{
    std::vector<Row> rows;
    // Items come in display order with their levels. For example, A at level 0 (collapsed), B at
    // 1, C at 2, D at 0 gives the rows A and D.
    int hiddenBelow = -1;   // level of a collapsed item whose subtree is skipped
    for (const ui::ItemSnapshot &item : s.items) {
        if (hiddenBelow >= 0) {
            if (item.level > hiddenBelow)
                continue;
            hiddenBelow = -1;
        }
        Row r;
        r.level = item.level;
        r.bold = item.bold;
        r.cells.push_back(ui::SplitColourEscape(item.label).text);
        for (const ui::CellSnapshot &c : item.cells)
            r.cells.push_back(c.text);
        rows.push_back(std::move(r));
        // The collapsed item itself is printed; only the deeper items after it are skipped.
        if (item.collapsed)
            hiddenBelow = item.level;
    }
    return rows;
}

bool ChoosePrinter(const std::shared_ptr<QPrinter> &shared, const char *fileName, int confirmDialog)
{
    QPrinter &printer = *shared;
    // A named file prints to an A4 PDF without any dialog, whatever confirmDialog says.
    if (fileName && *fileName) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromUtf8(fileName));
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageMargins(QMarginsF(5, 5, 5, 5), QPageLayout::Millimeter);
        return true;
    }
    // With neither a file nor a dialog, the default printer is used if it is valid.
    if (!confirmDialog)
        return printer.isValid();
    auto open = [shared](void *parent, std::function<void(bool)> done) {
        auto *dlg = new QPrintDialog(shared.get(), static_cast<QWidget *>(parent));
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        dlg->setObjectName("vt_popup");
        QObject::connect(dlg, &QDialog::finished, dlg, [done, shared](int result) { done(result == QDialog::Accepted); });
        dlg->open();
    };
    std::string pdf;
    if (!ui::PrintSetupPopup("Print", open, &pdf))
        return false;
    if (!pdf.empty())
        return ChoosePrinter(shared, pdf.c_str(), 0);
    return printer.isValid();
}

}  // namespace

int PrintCtrl(int panel, int control, const char *fileName, int /*scaling*/, int confirmDialog)
{
    int columns = 0;
    // A failed column query means a bad panel or control, reported as -2 before any printer is set
    // up.
    if (GetNumTreeColumns(panel, control, &columns) != 0)
        return -2;
    if (!QGuiApplication::instance())
        return -1;
    // The rows are taken from the control before the dialog is shown.
    const ui::ItemsSnapshot snapshot = ui::Items(panel, control);
    const std::vector<Row> rows = ShownRows(snapshot);

    const auto shared = std::make_shared<QPrinter>(QPrinter::HighResolution);
    QPrinter &printer = *shared;
    if (!ChoosePrinter(shared, fileName, confirmDialog))
        return -1;
    QPainter p;
    if (!p.begin(&printer))
        return -1;

    // For example, at 600 dpi one screen pixel becomes 6.25 printer pixels.
    const double scale = printer.resolution() / kScreenDpi;
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    QFont normal("Arial");
    normal.setStyleHint(QFont::SansSerif);
    normal.setPointSizeF(9);
    QFont bold = normal;
    bold.setBold(true);
    const QFontMetricsF fm(normal, &printer);
    // Rows are spaced at 1.3 times the 9-point font height.
    const double rowHeight = fm.height() * 1.3;

    // visible columns at their screen widths, widened to their longest text
    // and narrowed together when the page is too small for them
    struct Column {
        int index;
        double x, width;
    };
    std::vector<Column> cols;
    double total = 0;
    for (int c = 0; c < static_cast<int>(snapshot.columns.size()); ++c) {
        const ui::ColumnSnapshot &col = snapshot.columns[static_cast<std::size_t>(c)];
        if (!col.visible)
            continue;
        const QFontMetricsF boldFm(bold, &printer);
        // A column is at least its scaled screen width and its bold header; the loop below widens
        // it to its longest cell.
        double w = std::max(col.width * scale, boldFm.horizontalAdvance(Shown(col.header)));
        for (const Row &r : rows) {
            if (c >= static_cast<int>(r.cells.size()))
                continue;
            // Only column 0 is indented, by 20 screen pixels per level: a level-2 label at 600 dpi
            // starts 250 pixels in.
            const double indent = c == 0 ? r.level * kIndentPx * scale : 0;
            const QFontMetricsF &rowFm = c == 0 && r.bold ? boldFm : fm;
            w = std::max(w, indent + rowFm.horizontalAdvance(Shown(r.cells[static_cast<std::size_t>(c)])));
        }
        // Two average character widths are added as padding between columns.
        w += fm.averageCharWidth() * 2;
        cols.push_back({c, 0, w});
        total += w;
    }
    // All columns shrink by one factor when they overflow the page. For example, 6000 pixels on a
    // 4724-pixel page gives 0.787 each.
    const double shrink = total > page.width() ? page.width() / total : 1.0;
    double x = 0;
    for (Column &c : cols) {
        c.x = x;
        c.width *= shrink;
        x += c.width;
    }

    auto cellText = [](const Row &r, int column) {
        return column < static_cast<int>(r.cells.size()) ? Shown(r.cells[static_cast<std::size_t>(column)])
                                                          : QString();
    };
    double y = 0;
    // Draws the bold header at y, moves y down one row and rules a line across the page beneath
    // it.
    auto header = [&] {
        p.setFont(bold);
        for (const Column &c : cols)
            p.drawText(QRectF(c.x, y, c.width, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                       Shown(snapshot.columns[static_cast<std::size_t>(c.index)].header));
        y += rowHeight;
        p.drawLine(QPointF(0, y), QPointF(page.width(), y));
    };
    header();
    for (const Row &r : rows) {
        // A row that would pass the page bottom starts a new page, where the header is repeated
        // before the row.
        if (y + rowHeight > page.height()) {
            if (!printer.newPage()) {
                p.end();
                return -1;
            }
            y = 0;
            header();
        }
        for (const Column &c : cols) {
            double indent = c.index == 0 ? r.level * kIndentPx * scale : 0;
            p.setFont(c.index == 0 && r.bold ? bold : normal);
            // Text is cut with an ellipsis to the width left after the indent.
            const QString text = fm.elidedText(cellText(r, c.index), Qt::ElideRight, c.width - indent);
            p.drawText(QRectF(c.x + indent, y, c.width - indent, rowHeight), Qt::AlignLeft | Qt::AlignVCenter, text);
        }
        y += rowHeight;
    }
    // Ending the painter finishes the output; its failure is reported as -1.
    return p.end() ? 0 : -1;
}
