// Popups as Qt dialogs. Each is opened without a nested loop of its own: the
// model's loop (or the waiting thread) goes on until the dialog answers.
#include "platform/ui/qt/view.h"

#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>

namespace ui::qt {

namespace {

// "*.ozr;*.ozc" -> "Files (*.ozr *.ozc)" with "All files (*)" when allowed.
QStringList NameFilters(const PopupRequest &r)
{
    QStringList filters;
    QString pattern = Q(r.pattern).trimmed();
    if (!pattern.isEmpty()) {
        QStringList parts = pattern.split(';', Qt::SkipEmptyParts);
        for (QString &p : parts)
            p = p.trimmed();
        filters << QString("%1 (%2)").arg(parts.join(", "), parts.join(' '));
    }
    if (!r.restrictExtension || filters.isEmpty())
        filters << "All files (*)";
    return filters;
}

// "ozr" for the one pattern "*.ozr"; empty for several or a wildcard one.
QString SoleExtension(const PopupRequest &r)
{
    const QString pattern = Q(r.pattern).trimmed();
    if (!pattern.startsWith("*.") || pattern.contains(';'))
        return {};
    const QString ext = pattern.mid(2);
    return ext.contains('*') || ext.contains('?') || ext.contains(' ') ? QString() : ext;
}

void MenuFrom(QMenu *menu, const std::vector<MenuEntry> &entries)
{
    for (const MenuEntry &e : entries) {
        QString text = Q(e.name);
        text.replace("&", "&&");
        text.replace("__", "&");
        if (e.separator) {
            menu->addSeparator();
        } else if (e.submenuId) {
            QMenu *sub = menu->addMenu(text);
            sub->setEnabled(!e.dimmed);
            MenuFrom(sub, e.entries);
        } else {
            QAction *a = menu->addAction(text);
            a->setEnabled(!e.dimmed);
            a->setData(e.id);
            if (e.shortcutKey)
                a->setShortcut(Shortcut(e.shortcutKey));
            if (e.checked) {
                a->setCheckable(true);
                a->setChecked(true);
            }
        }
    }
}

// A dialog takes the keyboard when it shows (it gives it back as it closes:
// handback.h).
void OpenWithKeyboard(QDialog *dialog)
{
    dialog->open();
    dialog->activateWindow();
}

const std::vector<MenuEntry> *Entries(const std::vector<MenuEntry> &entries, int id)
{
    for (const MenuEntry &e : entries) {
        if (e.id == id || (e.submenuId && e.submenuId == id))
            return &e.entries;
        if (auto *found = Entries(e.entries, id))
            return found;
    }
    return nullptr;
}

}  // namespace

void ViewImpl::ShowPopup(const PopupRequest &r)
{
    int id = r.id;
    // one asked for from another thread may have been ended on the way here
    if (ui::WaitsEnded())
        return;
    std::erase_if(popupWidgets_, [](const auto &entry) { return entry.second.isNull(); });
    // the windows the program has shown are on the screen before the box that
    // belongs to one of them: a box made first would lie under its window
    if (!syncing_)
        ApplyNow();
    QWidget *parent = DialogParent();
    switch (r.kind) {
    case PopupKind::Message:
    case PopupKind::Confirm: {
        bool confirm = r.kind == PopupKind::Confirm;
        const QMessageBox::Icon icon = confirm     ? QMessageBox::Question
                                       : r.warning ? QMessageBox::Warning
                                                   : QMessageBox::Information;
        auto *box = new QMessageBox(icon, Q(r.title),
                                    Q(r.message), confirm ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                                    parent);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setObjectName("vt_popup");
        if (confirm && r.defaultNo) {
            box->setDefaultButton(QMessageBox::No);
            box->setEscapeButton(QMessageBox::No);
        }
        connect(box, &QMessageBox::finished, box, [box, id, confirm](int) {
            bool yes = !confirm || box->clickedButton() == box->button(QMessageBox::Yes);
            AnswerPopup(id, PopupAnswer{yes, {}, 0});
        });
        popupWidgets_[id] = box;
        OpenWithKeyboard(box);
        break;
    }
    case PopupKind::Prompt: {
        auto *dlg = new QInputDialog(parent);
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        dlg->setObjectName("vt_popup");
        dlg->setWindowTitle(Q(r.title));
        dlg->setLabelText(Q(r.message));
        dlg->setInputMode(QInputDialog::TextInput);
        connect(dlg, &QInputDialog::finished, dlg, [dlg, id](int result) {
            AnswerPopup(id, PopupAnswer{result == QDialog::Accepted, dlg->textValue().toStdString(), 0});
        });
        popupWidgets_[id] = dlg;
        OpenWithKeyboard(dlg);
        if (r.maxLength > 0)
            if (auto *edit = dlg->findChild<QLineEdit *>())
                edit->setMaxLength(r.maxLength);
        break;
    }
    case PopupKind::FileSelect:
    case PopupKind::DirSelect: {
        bool dir = r.kind == PopupKind::DirSelect;
        // a folder that is gone gives the working directory, not Qt's choice
        const QString start = QFileInfo(Q(r.startDirectory)).isDir() ? Q(r.startDirectory) : QDir::currentPath();
        auto *dlg = new QFileDialog(parent, Q(r.title), start);
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        dlg->setObjectName("vt_popup");
        // the portal's dialogs cannot be driven offscreen and ignore our options
        dlg->setOption(QFileDialog::DontUseNativeDialog);
        // set again after the dialog took what Qt remembers: its last-visited
        // folder, of this process or of its settings file, must not decide
        dlg->setDirectory(start);
        if (dir) {
            dlg->setFileMode(QFileDialog::Directory);
            dlg->setOption(QFileDialog::ShowDirsOnly);
        } else {
            bool save = r.buttonType == VAL_SAVE_BUTTON;
            dlg->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
            dlg->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
            dlg->setNameFilters(NameFilters(r));
            // a name typed without an extension takes the one the filter restricts to
            if (save && r.restrictExtension)
                if (const QString ext = SoleExtension(r); !ext.isEmpty())
                    dlg->setDefaultSuffix(ext);
            QString name = Q(r.defaultName);
            if (!name.isEmpty() && !name.contains('*') && !name.contains('?'))
                dlg->selectFile(name);
            if (r.restrictDirectory) {
                connect(dlg, &QFileDialog::directoryEntered, dlg, [dlg, start](const QString &d) {
                    if (d != start)
                        dlg->setDirectory(start);
                });
            }
        }
        // no "New Folder" (a save still saves: the option only guards the folder view)
        if (!r.allowMakeDirectory)
            dlg->setOption(QFileDialog::ReadOnly, true);
        connect(dlg, &QFileDialog::finished, dlg, [dlg, id](int result) {
            QStringList files = dlg->selectedFiles();
            bool ok = result == QDialog::Accepted && !files.isEmpty();
            AnswerPopup(id, PopupAnswer{ok, ok ? files.first().toStdString() : std::string(), 0});
        });
        popupWidgets_[id] = dlg;
        OpenWithKeyboard(dlg);
        break;
    }
    case PopupKind::Menu: {
        std::vector<MenuEntry> menus = r.menuBar ? ui::MenuBarMenus(r.menuBar) : std::vector<MenuEntry>{};
        const std::vector<MenuEntry> *entries = r.menuBar ? Entries(menus, r.menuId) : &r.entries;
        if (!entries) {
            AnswerPopup(id, PopupAnswer{});
            return;
        }
        auto *menu = new QMenu(parent);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->setObjectName("vt_popup");
        MenuFrom(menu, *entries);
        connect(menu, &QMenu::triggered, menu, [id](QAction *a) {
            AnswerPopup(id, PopupAnswer{true, {}, a->data().toInt()});
        });
        // a choice comes before the hide is handled; a dismissal only after
        connect(menu, &QMenu::aboutToHide, menu,
                [id] { QTimer::singleShot(0, [id] { AnswerPopup(id, PopupAnswer{}); }); });
        QPoint at = QCursor::pos();
        if (lastMenuButton_) {
            at = lastMenuButton_->mapToGlobal(QPoint(0, lastMenuButton_->height()));
            lastMenuButton_ = nullptr;
        } else if (menuAt_) {
            at = *menuAt_;
        }
        menuAt_.reset();
        popupWidgets_[id] = menu;
        menu->popup(at);
        break;
    }
    case PopupKind::Print:
        if (!r.openPrintDialog) {
            AnswerPopup(id, PopupAnswer{});
            return;
        }
        r.openPrintDialog(parent, [id](bool accepted) { AnswerPopup(id, PopupAnswer{accepted, {}, 0}); });
        break;
    }
}

void ViewImpl::ClosePopup(int id)
{
    // the model has answered it already; what the widget answers now is dropped
    auto it = popupWidgets_.find(id);
    if (it == popupWidgets_.end())
        return;
    QPointer<QWidget> widget = it->second;
    popupWidgets_.erase(it);
    if (auto *dialog = qobject_cast<QDialog *>(widget.data()))
        dialog->reject();
    else if (widget)
        widget->close();
}

}  // namespace ui::qt
