// The program: the start-up, the event loop inside the Qt window, the
// shutdown.
//
// VELTRANO_SCRIPT=<file> lets a test drive the running program. Once the
// main window is shown, the file's lines are carried out in turn, each
// after everything posted before it has been handled:
//   dump <path>           the panel model (panels, controls, trees, menus)
//                         and a few start-up values, written to path
//   menu <Menu>/<Item>    chooses an item of the main menu bar by its texts
//                         (without the "__" of the access key)
//   key ctrl+shift+<c>    a key press on the main panel (ctrl+, shift+ optional)
//   close                 closes the main panel
//   wait-for <text>       waits (up to 60 s) until the dump holds text
//   toolbar <description> clicks the toolbar item of that description
//   screenshot <path>     the main window as a PNG (screenshot-options,
//                         screenshot-compare: the options dialog, the
//                         compare window)
//   button <label>        presses the main panel's button of that label
//   pause <ms>            lets the program run on for that long
//   answer                answers the oldest open message box (OK, Yes)
// "menu" also reaches submenu entries: menu Device/Devices/<label>.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/fenmora.h"
#include "connection/threadsafe_vars.h"
#include "model/parameter_model.h"
#include "platform/desktop/desktop.h"
#include "platform/ui/qt/qtview.h"
#include "platform/ui/uimodel.h"

namespace {

class Script {
public:
    Script(const char *path, ui::qt::QtView *view) : view_(view)
    {
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                lines_.push_back(line);
        if (!in.eof())
            std::fprintf(stderr, "veltrano: cannot read the script %s\n", path);
        thread_ = std::thread([this] { Run(); });
    }

    ~Script()
    {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    struct Call {
        Script *script;
        std::function<void()> fn;
        bool done = false;
    };

    static void RunCall(void *data)
    {
        auto *call = static_cast<Call *>(data);
        call->fn();
        std::lock_guard lock(call->script->mutex_);
        call->done = true;
        call->script->cv_.notify_all();
    }

    // Runs fn on the loop thread after everything queued before it.
    // False when the program ended first.
    bool OnLoop(std::function<void()> fn)
    {
        auto *call = new Call{this, std::move(fn)};
        PostDeferredCall(RunCall, call);
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return call->done || stopped_; });
        bool done = call->done;
        lock.unlock();
        if (done)
            delete call;   // else the queue may still hold it; leave it
        return done;
    }

    static int MainPanel()
    {
        int visible = 0;
        for (int p : ui::Panels()) {
            int parent = -1, menuBar = GetPanelMenuBar(p);
            GetPanelAttribute(p, ATTR_PANEL_PARENT, &parent);
            if (parent == 0 && menuBar > 0 && GetPanelAttribute(p, ATTR_VISIBLE, &visible) >= 0 &&
                visible)
                return p;
        }
        return 0;
    }

    void Run()
    {
        int panel = 0;
        for (int i = 0; i < 3000 && !(panel = MainPanel()); ++i) {
            std::unique_lock lock(mutex_);
            if (cv_.wait_for(lock, std::chrono::milliseconds(10), [&] { return stopped_; }))
                return;
        }
        if (!panel) {
            std::fprintf(stderr, "veltrano: script: no main window\n");
            return;
        }
        for (const std::string &line : lines_) {
            // twice: what the previous command posted is handled in between
            if (!OnLoop([] {}))
                return;
            if (line.rfind("wait-for ", 0) == 0) {
                if (!WaitFor(line.substr(9)))
                    return;
            } else if (line.rfind("pause ", 0) == 0) {
                std::unique_lock lock(mutex_);
                if (cv_.wait_for(lock, std::chrono::milliseconds(std::atoi(line.c_str() + 6)),
                                 [&] { return stopped_; }))
                    return;
            } else if (!OnLoop([&] { Execute(panel, line); })) {
                return;
            }
        }
    }

    // Polls the dump on the loop until it holds text. False when the program
    // ended first; a time-out is reported and the script goes on.
    bool WaitFor(const std::string &text)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            std::string dump;
            if (!OnLoop([&] { dump = DumpText(); }))
                return false;
            if (dump.find(text) != std::string::npos)
                return true;
            if (std::chrono::steady_clock::now() > end) {
                std::fprintf(stderr, "veltrano: script: wait-for timed out: %s\n", text.c_str());
                return true;
            }
            std::unique_lock lock(mutex_);
            if (cv_.wait_for(lock, std::chrono::milliseconds(100), [&] { return stopped_; }))
                return false;
        }
    }

    static std::string Plain(std::string name)
    {
        for (size_t at; (at = name.find("__")) != std::string::npos;)
            name.erase(at, 2);
        return name;
    }

    void Execute(int panel, const std::string &line)
    {
        std::istringstream in(line);
        std::string command, argument;
        in >> command;
        std::getline(in >> std::ws, argument);
        if (command == "dump") {
            Dump(argument);
        } else if (command == "menu") {
            ChooseMenu(panel, argument);
        } else if (command == "key") {
            ui::PostKeystroke(panel, 0, KeyCode(argument));
        } else if (command == "close") {
            ui::PostPanelClose(panel);
        } else if (command == "answer") {
            const std::vector<ui::PopupRequest> open = ui::OpenPopups();
            if (open.empty())
                std::fprintf(stderr, "veltrano: script: no message box to answer\n");
            else
                ui::AnswerPopup(open.front().id, ui::PopupAnswer{true, {}, 0});
        } else if (command == "button") {
            PressButton(panel, argument);
        } else if (command == "toolbar") {
            ClickToolbar(panel, argument);
        } else if (command == "screenshot" || command == "screenshot-options" ||
                   command == "screenshot-compare") {
            view_->ApplyChanges();
            const int shown = command == "screenshot-options"   ? panel11
                              : command == "screenshot-compare" ? cmp_panel
                                                                : panel;
            if (!view_->SavePanelImage(shown, argument))
                std::fprintf(stderr, "veltrano: script: no screenshot %s\n", argument.c_str());
        } else {
            std::fprintf(stderr, "veltrano: script: unknown command %s\n", line.c_str());
        }
    }

    static int KeyCode(std::string text)
    {
        int code = 0;
        for (;;) {
            if (text.rfind("ctrl+", 0) == 0) {
                code |= VAL_MENUKEY_MODIFIER;
                text.erase(0, 5);
            } else if (text.rfind("shift+", 0) == 0) {
                code |= VAL_SHIFT_MODIFIER;
                text.erase(0, 6);
            } else {
                break;
            }
        }
        return text.empty() ? code : code | static_cast<unsigned char>(text[0]);
    }

    // Entry of entries named by path ("Item" or "Item/Sub/..."); a name may
    // itself hold slashes.
    static const ui::MenuEntry *FindEntry(const std::vector<ui::MenuEntry> &entries,
                                          const std::string &path)
    {
        for (const ui::MenuEntry &entry : entries) {
            if (entry.separator)
                continue;
            const std::string name = Plain(entry.name);
            if (name == path)
                return &entry;
            if (!entry.entries.empty() && path.rfind(name + "/", 0) == 0)
                if (const ui::MenuEntry *sub = FindEntry(entry.entries, path.substr(name.size() + 1)))
                    return sub;
        }
        return nullptr;
    }

    static void ChooseMenu(int panel, const std::string &path)
    {
        const int bar = GetPanelMenuBar(panel);
        const std::vector<ui::MenuEntry> menus = ui::MenuBarMenus(bar); // outlives the look-up
        const ui::MenuEntry *entry = FindEntry(menus, path);
        if (entry && entry->entries.empty() && entry->submenuId == 0)
            ui::PostMenuChoice(bar, entry->id, panel);
        else
            std::fprintf(stderr, "veltrano: script: no menu item %s\n", path.c_str());
    }

    static void PressButton(int panel, const std::string &label)
    {
        for (int c : ui::PanelControls(panel)) {
            char text[256] = "";
            if (ui::CtrlKind(panel, c) == CTRL_COMMAND_BUTTON &&
                GetCtrlAttribute(panel, c, ATTR_LABEL_TEXT, text, sizeof text) >= 0 && label == text) {
                ui::PostCommit(panel, c);
                return;
            }
        }
        std::fprintf(stderr, "veltrano: script: no button %s\n", label.c_str());
    }

    // The item's commit, as a click on it.
    static void ClickToolbar(int panel, const std::string &description)
    {
        for (int p : ui::Panels()) {
            int parent = 0;
            GetPanelAttribute(p, ATTR_PANEL_PARENT, &parent);
            if (parent != panel)
                continue;
            for (int c : ui::PanelControls(p)) {
                char text[256] = "";
                if (IsToolbarKind(ui::CtrlKind(p, c)) &&
                    GetCtrlAttribute(p, c, TOOLBAR_ATTR_DESCRIPTION, text, sizeof text) >= 0 &&
                    description == text) {
                    ui::PostCommit(p, c);
                    return;
                }
            }
        }
        std::fprintf(stderr, "veltrano: script: no toolbar item %s\n", description.c_str());
    }

    static bool IsToolbarKind(int kind)
    {
        return kind == CTRL_TOOLBAR_BUTTON || kind == CTRL_TOOLBAR_SEPARATOR ||
               kind == CTRL_TOOLBAR_MENU_BUTTON;
    }

    static std::string Quoted(const std::string &text)
    {
        std::string out = "\"";
        for (char c : text) {
            if (c == '"' || c == '\\')
                out += '\\';
            if (c == '\n')
                out += "\\n";
            else if (c == '\033')
                out += "\\e";
            else
                out += c;
        }
        return out + "\"";
    }

    static void DumpMenu(std::ostream &out, const ui::MenuEntry &entry, int depth)
    {
        out << std::string(depth * 2, ' ')
            << (entry.separator ? "separator" : "menu-item " + std::to_string(entry.id) + " " +
                                                    Quoted(entry.name))
            << " dimmed=" << entry.dimmed << " checked=" << entry.checked << "\n";
        for (const ui::MenuEntry &sub : entry.entries)
            DumpMenu(out, sub, depth + 1);
    }

    static void Dump(const std::string &path)
    {
        const std::string text = DumpText();
        const std::string temporary = path + ".part";
        {
            std::ofstream file(temporary, std::ios::trunc);
            file << text;
        }
        std::rename(temporary.c_str(), path.c_str());
    }

    static std::string DumpText()
    {
        std::ostringstream out;
        for (int p : ui::Panels()) {
            int parent = 0, visible = 0, top = 0, left = 0, width = 0, height = 0;
            char title[256] = "";
            GetPanelAttribute(p, ATTR_PANEL_PARENT, &parent);
            GetPanelAttribute(p, ATTR_VISIBLE, &visible);
            GetPanelAttribute(p, ATTR_TOP, &top);
            GetPanelAttribute(p, ATTR_LEFT, &left);
            GetPanelAttribute(p, ATTR_WIDTH, &width);
            GetPanelAttribute(p, ATTR_HEIGHT, &height);
            GetPanelAttribute(p, ATTR_TITLE, title, sizeof title);
            const int bar = GetPanelMenuBar(p);
            out << "panel " << p << " " << Quoted(title) << " parent=" << parent
                << " visible=" << visible << " top=" << top << " left=" << left
                << " width=" << width << " height=" << height << " menubar=" << bar << "\n";
            for (int c : ui::PanelControls(p)) {
                const int kind = ui::CtrlKind(p, c);
                char label[256] = "";
                GetCtrlAttribute(p, c, ATTR_LABEL_TEXT, label, sizeof label);
                out << "  control " << c << " kind=" << kind << " label=" << Quoted(label);
                if (kind == CTRL_NUMERIC || kind == CTRL_CHECK_BOX || kind == CTRL_TOGGLE_BUTTON) {
                    double value = 0;
                    GetCtrlVal(p, c, &value);
                    out << " value=" << value;
                } else if (kind == CTRL_STRING || kind == CTRL_TEXT_BOX || kind == CTRL_TEXT_MSG) {
                    out << " value=" << Quoted(ui::CtrlText(p, c));
                } else if (kind == CTRL_TAB) {
                    int count = 0, active = 0;
                    EasyTab_GetAttribute(p, c, ATTR_EASY_TAB_NUM_PANELS, &count);
                    EasyTab_GetAttribute(p, c, ATTR_EASY_TAB_ACTIVE_PANEL, &active);
                    out << " pages=" << count << " active=" << active;
                } else if (IsToolbarKind(kind)) {
                    char description[256] = "", text[256] = "", image[256] = "";
                    int shown = 0, dimmed = 0;
                    GetCtrlAttribute(p, c, TOOLBAR_ATTR_DESCRIPTION, description, sizeof description);
                    GetCtrlAttribute(p, c, TOOLBAR_ATTR_TEXT, text, sizeof text);
                    GetCtrlAttribute(p, c, TOOLBAR_ATTR_IMAGE_NAME, image, sizeof image);
                    GetCtrlAttribute(p, c, ATTR_VISIBLE, &shown);
                    GetCtrlAttribute(p, c, ATTR_DIMMED, &dimmed);
                    out << " toolbar description=" << Quoted(description) << " text=" << Quoted(text)
                        << " image=" << Quoted(image) << " shown=" << shown << " dimmed=" << dimmed;
                }
                out << "\n";
                const ui::ItemsSnapshot items = ui::Items(p, c);
                for (const ui::ItemSnapshot &item : items.items) {
                    out << "    item level=" << item.level << " image=" << item.collapsedImage
                        << " checked=" << item.checked << " " << Quoted(item.label);
                    for (const ui::CellSnapshot &cell : item.cells)
                        out << " | " << Quoted(cell.text);
                    out << "\n";
                }
            }
            if (bar > 0)
                for (const ui::MenuEntry &menu : ui::MenuBarMenus(bar))
                    DumpMenu(out, menu, 1);
        }
        out << "state lVar=" << lVar << " tabletoogle=" << int(tabletoogle)
            << " wSrcComThrdState=" << GetwSrcComThrdState() << " glFileName=" << Quoted(glFileName)
            << "\n";
        for (const ui::PopupRequest &popup : ui::OpenPopups())
            out << "popup " << Quoted(popup.title) << " " << Quoted(popup.message) << "\n";
        for (const ui::ProgressSnapshot &dialog : ui::ProgressDialogs())
            out << "progress " << Quoted(dialog.title) << " label=" << Quoted(dialog.label)
                << " percent=" << dialog.percent << "\n";
        return out.str();
    }

    ui::qt::QtView *view_;
    std::vector<std::string> lines_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stopped_ = false;
    std::thread thread_;
};

}  // namespace

int main(int argc, char **argv)
{
    ui::qt::QtView view(argc, argv);
    desktop::Session session;
    std::unique_ptr<Script> script;
    if (const char *path = std::getenv("VELTRANO_SCRIPT"); path && *path)
        script = std::make_unique<Script>(path, &view);
    const int rc = WinMain(argc, argv);
    script.reset();
    // the windows of the panels discarded at shutdown go before the view
    view.ApplyChanges();
    return rc;
}
