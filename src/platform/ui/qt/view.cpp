// The Qt view's public face, and the reads of the model's attributes that
// every part of the view uses; view.h tells which file holds which part.
#include "platform/ui/qt/qtview.h"

#include "platform/ui/qt/view.h"
#include "platform/util/textcodec.h"

#include <QApplication>

namespace ui::qt {

QString Q(const std::string &s)
{
    // ShownUtf8 gives UTF-8 for text that is not valid UTF-8 too. The explicit length keeps
    // fromUtf8 from stopping at a zero byte.
    std::string shown = platform::ShownUtf8(s);
    return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
}

std::string CtrlAttrText(int panel, int control, int attribute)
{
    // Zero-filled, so a read that writes nothing returns an empty string; the buffer's size bounds
    // the read.
    char buf[1024] = {};
    GetCtrlAttribute(panel, control, attribute, buf, sizeof buf);
    return buf;
}

int CtrlAttrInt(int panel, int control, int attribute, int dflt)
{
    int v = dflt;
    // Any nonzero return counts as a failure and yields dflt, whatever the call may have written
    // to v.
    if (GetCtrlAttribute(panel, control, attribute, &v) != 0)
        return dflt;
    return v;
}

int PanelAttrInt(int panel, int attribute, int dflt)
{
    int v = dflt;
    if (GetPanelAttribute(panel, attribute, &v) != 0)
        return dflt;
    return v;
}

std::string PanelTitle(int panel)
{
    char buf[512] = {};
    GetPanelAttribute(panel, ATTR_TITLE, buf, sizeof buf);
    return buf;
}

QColor Rgb(int rgb)
{
    // Takes 0xRRGGBB and ignores the higher bits; for example, 0xFF8000 gives red 255, green 128
    // and blue 0.
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

QWidget *ViewImpl::PanelWidgetOf(int panel) const
{
    auto it = panels_.find(panel);
    return it == panels_.end() ? nullptr : it->second.widget.data();
}

QWidget *ViewImpl::CtrlWidgetOf(int panel, int control) const
{
    auto it = ctrls_.find({panel, control});
    return it == ctrls_.end() ? nullptr : it->second.widget.data();
}

namespace {
// QApplication keeps references to argc and argv for its whole life, so the default constructor
// passes this static one-argument list.
int g_argc = 1;
char g_arg0[] = "veltrano";
char *g_argv[] = {g_arg0, nullptr};
}  // namespace

QtView::QtView(int &argc, char **argv) : impl_(nullptr), ownsApp_(false)
{
    // An existing application is reused, and this view then never deletes it.
    if (!QApplication::instance()) {
        new QApplication(argc, argv);
        ownsApp_ = true;
    }
    impl_ = new ViewImpl();
}

QtView::QtView() : QtView(g_argc, g_argv) {}

QtView::~QtView()
{
    // The view goes before the application it may have made.
    delete impl_;
    if (ownsApp_)
        delete QApplication::instance();
}

void QtView::ApplyChanges()
{
    impl_->ApplyNow();
}

QWidget *QtView::PanelWidget(int panel) const
{
    return impl_->PanelWidgetOf(panel);
}

QWidget *QtView::CtrlWidget(int panel, int control) const
{
    return impl_->CtrlWidgetOf(panel, control);
}

bool QtView::SavePanelImage(int panel, const std::string &path)
{
    return impl_->SavePanelImage(panel, QString::fromStdString(path));
}

}  // namespace ui::qt
