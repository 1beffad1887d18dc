#pragma once
// Inside of the Qt view: one widget per panel and control, kept in step with
// the model by change notifications drained on the GUI thread.
//
// ViewImpl is one class; its parts live in files of their own:
//   bridge.cpp   the model's threads and loop, change passes (Apply)
//   panels.cpp   panel widgets, their place and size, progress dialogs
//   focus.cpp    where the keyboard goes
//   menus.cpp    the menu bar and the toolbar strips
//   widgets.cpp  the widget factory (CreateCtrl)
//   input.cpp    user input into model events (eventFilter)
//   sync.cpp     controls kept in step with the model (SyncCtrl)
//   items.cpp    tree, list and ring items
//   grabs.cpp    pictures of panels
//   popups.cpp   pop-ups as Qt dialogs

#include "platform/ui/uimodel.h"

#include <QColor>
#include <QEvent>
#include <QKeySequence>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

class QAction;
class QMenuBar;
class QMenu;
class QProgressDialog;
class QTreeWidgetItem;
class QToolBar;
class QLabel;

namespace ui::qt {

class KeyboardHandBack;
class ViewImpl;

// The widget of a panel: a window for top-level panels and child dialogs, a
// plain page inside a tab widget for tab pages.
class PanelWidget : public QWidget {
    Q_OBJECT
public:
    PanelWidget(ViewImpl *view, int panel, QWidget *parent, Qt::WindowFlags flags);
    int panel() const { return panel_; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    ViewImpl *view_;
    int panel_;
};

struct CtrlView {
    int panel = 0;
    int id = 0;
    int kind = 0;
    QPointer<QWidget> widget;
    QPointer<QLabel> label;               // caption beside the control
    std::vector<QTreeWidgetItem *> items;   // tree items in display order
    std::string shownText;                // string fields: last text taken from the model
    bool legacyText = false;              // ... and it was not UTF-8
    std::deque<std::string> pending;      // typing posted, not yet seen back (passwords: masks)
};

struct PanelView {
    int handle = 0;
    int parent = 0;
    enum class Role { Window, Child, Page, Strip } role = Role::Window;
    QPointer<QWidget> widget;             // PanelWidget, or the QToolBar of a strip
    QPointer<QMenuBar> menuBar;
    int menuBarHandle = 0;
    int toolbar = 0;
    bool shownOnce = false;
    QPointer<QWidget> returnFocus;        // the window that had the keyboard before this one showed
    std::vector<MenuEntry> builtMenus;    // what the menu bar's widgets show
};

class ViewImpl : public QObject {
    Q_OBJECT
public:
    ViewImpl();
    ~ViewImpl() override;

    void ApplyNow();
    QWidget *PanelWidgetOf(int panel) const;
    QWidget *CtrlWidgetOf(int panel, int control) const;
    bool SavePanelImage(int panel, const QString &path);

    // Called by the widgets.
    void UserResized(int panel, QSize size);
    void UserMoved(int panel);
    int MenuHeight(int panel) const;
    void RefreshNumeric(int panel, int control);
    void PostTyped(int panel, int control, const QString &typed);
    void OpenTreeMenu(int panel, int control);
    bool AcceptDialog(int panel);
    void ShowPopup(const PopupRequest &request);   // GUI thread
    void ClosePopup(int id);                       // GUI thread: ended by the program's end
    void PostFromAnyThread(QEvent *event);         // any thread

    // The model's loop, hooked into Qt's.
    void LoopWait(int timeoutMs);
    void LoopWake();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Drain();
    void ArmApply();
    void Apply();
    void Reconcile();
    void BuildPanel(int panel, PanelView::Role role);
    void DropPanel(int panel);
    void SyncPanel(PanelView &pv);
    bool SyncMenuBar(PanelView &pv);
    void UpdateMenu(QWidget *owner, int menuBar, const std::vector<MenuEntry> &shown,
                    const std::vector<MenuEntry> &wanted, int panel);
    QAction *NewAction(QWidget *owner, QAction *before, int menuBar, const MenuEntry &e, int panel);
    QWidget *FirstInput(int panel, QWidget **button);
    void TakeKeyboard(PanelView &pv);
    QWidget *ReturnTarget(const QWidget *closing) const;
    void FocusEntered(int panel, int control, Qt::FocusReason reason);
    void FollowModelFocus(PanelView &pv, bool visible);
    void CreateCtrl(PanelView &pv, int control, int kind);
    void SyncCtrl(CtrlView &cv);
    void SyncCaption(CtrlView &cv);
    bool OwnEcho(CtrlView &cv, const std::string &modelText);
    void RebuildItems(CtrlView &cv);
    void UpdateItems(CtrlView &cv, const std::set<int> &items);
    void SyncTabPages(CtrlView &cv);
    void RebuildStrip(PanelView &pv);
    void SyncProgress();
    QWidget *DialogParent() const;
    void PumpFromModel();
    void HeartBeat();
    void MaybeScreenshot(PanelView &pv);

    int subscription_ = 0;
    std::atomic<bool> drainPosted_{false};
    QTimer applyTimer_;

    std::map<int, PanelView> panels_;
    std::map<std::pair<int, int>, CtrlView> ctrls_;

    // dirty state of one burst
    bool structureDirty_ = true;
    std::set<int> dirtyPanels_;
    std::set<std::pair<int, int>> dirtyCtrls_;
    std::set<std::pair<int, int>> dirtyItemLists_;
    std::map<std::pair<int, int>, std::set<int>> dirtyItems_;
    std::set<int> dirtyMenuBars_;
    bool progressDirty_ = false;
    bool waitCursorShown_ = false;
    bool syncing_ = false;
    // The model's focus version when the last pass began, and the control
    // the view last gave the focus itself with the version it did so at: the
    // focus events that follow from the view's own choice are taken over
    // only where the program has chosen nothing since.
    unsigned seenFocus_ = 0;
    std::pair<int, int> ownFocus_{0, 0};
    unsigned ownFocusSeen_ = 0;

    std::map<int, QPointer<QProgressDialog>> progress_;
    QPointer<QWidget> lastMenuButton_;
    std::optional<QPoint> menuAt_;   // where a menu opened by keys goes: its tree's row
    std::map<int, QPointer<QWidget>> popupWidgets_;   // open popups by id

    // loop seam
    std::atomic<bool> woken_{false};
    std::atomic<bool> pumpPending_{false};
    std::atomic<bool> dispatchPosted_{false};
    std::atomic<unsigned> crossPosts_{0};
    int inWait_ = 0;
    bool pumping_ = false;
    std::mutex beatMutex_;
    std::condition_variable beatCv_;
    bool beatStop_ = false;
    bool beatInWait_ = false;
    unsigned beatGeneration_ = 0;
    std::thread beat_;

    QString screenshotPath_;
    bool screenshotDone_ = false;

    // gives the keyboard back as any window that has it closes
    std::unique_ptr<KeyboardHandBack> handBack_;

    friend class PanelWidget;
};

// A model text as shown: UTF-8, or Windows-1252 when it is not valid UTF-8.
QString Q(const std::string &s);

// The model's attributes as the widgets take them.
std::string CtrlAttrText(int panel, int control, int attribute);
int CtrlAttrInt(int panel, int control, int attribute, int dflt = 0);
int PanelAttrInt(int panel, int attribute, int dflt = 0);
std::string PanelTitle(int panel);
QColor Rgb(int rgb);

// A menu or button text with its access key: "__" marks it, a lone '&' is
// shown as it stands.
QString MenuText(const std::string &name);

// The last column of a tree gives way rather than bring up a horizontal
// scroll bar for a few pixels.
void FitLastColumn(class QTreeWidget *tree);

// The key sequence of a model key code; empty for none.
QKeySequence Shortcut(int code);

// Key code of the model for a Qt key event; 0 for a lone modifier.
int KeyCode(const class QKeyEvent *event);

}  // namespace ui::qt
