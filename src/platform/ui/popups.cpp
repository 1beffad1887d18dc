// Popups through the responder, progress dialogs, the file dialogs'
// directory history, and the scripted responder for tests.
#include "platform/ui/model_internal.h"
#include "platform/ui/winmsg.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

namespace ui::detail {

// 1 answered by a responder, 0 when none is installed.
int OpenPopup(PopupRequest request, PopupAnswer *answer)
{
    // The responder is held as its own shared_ptr so it stays alive through OnPopup below, even if
    // SetPopupResponder or ResetModel replaces it meanwhile.
    std::shared_ptr<PopupResponder> responder;
    // The pending record is shared with M().popups, so it outlives its map entry. When
    // AnswerPopup, ResetPopups or EndAllWaits erases that entry, this waiter can still read
    // answered and answer through its own pointer.
    std::shared_ptr<PendingPopup> pending = std::make_shared<PendingPopup>();
    {
        Txn txn;
        responder = M().responder;
        if (!responder)
            return 0;
        // while the program ends, every popup is answered as cancelled at once
        if (M().ending) {
            *answer = PopupAnswer{};
            // This returns 1 with a default-constructed answer, so the wrappers treat the popup as
            // answered and do not fall back to printing on stderr.
            return 1;
        }
        // Ids come from a running counter. The id is set before the request is copied into the
        // record and passed to OnPopup, so a responder can hand that same id back to AnswerPopup.
        request.id = M().nextPopup++;
        pending->request = request;
        M().popups[request.id] = pending;
    }
    // OnPopup runs after the transaction has closed. A responder that answers at once, as
    // ScriptedResponder does through AnswerPopup, therefore opens its own transaction rather than
    // nesting in this one.
    responder->OnPopup(request);
    // On the loop thread, the popup state is rechecked under the mutex on every pass. Queued
    // events are dispatched, or the thread waits up to 50 ms for input, and AnswerPopup's WakeLoop
    // shortens that wait. Any other thread blocks on the condition variable, which EndAllWaits and
    // ResetModel notify.
    if (IsLoopThread()) {
        // events go on being delivered while the popup is open
        for (;;) {
            {
                std::lock_guard lock(M().mutex);
                if (pending->answered || M().ending)
                    break;
            }
            if (!DispatchPending())
                WaitForInput(50);
        }
    } else {
        std::unique_lock lock(M().mutex);
        M().cv.wait(lock, [&] { return pending->answered || M().ending; });
    }
    // If the wait ended because the program is ending and no answer arrived, the caller gets a
    // default answer.
    std::lock_guard lock(M().mutex);
    *answer = pending->answered ? pending->answer : PopupAnswer{};
    return 1;
}

// The Txn reference shows the caller is already inside a transaction. Waiters are only marked
// answered here; the notify_all in ResetModel, after its transaction, is what wakes threads
// blocked on the condition variable.
void ResetPopups(Txn &)
{
    // wake every waiter with a "cancel"
    for (auto &[id, p] : M().popups) {
        p->answered = true;
        p->answer = PopupAnswer{};
    }
    M().popups.clear();
}

}  // namespace ui::detail

using namespace ui::detail;
using ui::PopupAnswer;
using ui::PopupKind;
using ui::PopupRequest;

// A null C string becomes an empty std::string, so no field of a request is ever built from a null
// pointer.
static std::string Str(const char *s)
{
    return s ? s : "";
}

// The match ignores case and looks for a substring, working on a lowercased copy. For example,
// "Error!" lowercases to "error!", which contains "error", so TellPathTooLong's popups are flagged
// as warnings.
static bool NamesFailure(const std::string &title)
{
    std::string lower;
    for (char c : title)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("error") != std::string::npos || lower.find("warning") != std::string::npos;
}

// The result is always 0. Without a responder the text goes to stderr in the same "title: message"
// form as the stub.
static int Message(const char *title, const char *message, bool warning)
{
    PopupRequest req;
    req.kind = PopupKind::Message;
    req.title = Str(title);
    req.message = Str(message);
    req.warning = warning || NamesFailure(req.title);
    PopupAnswer answer;
    if (!OpenPopup(req, &answer))
        std::fprintf(stderr, "%s: %s\n", req.title.c_str(), req.message.c_str());
    return 0;
}

int MessagePopup(const char *title, const char *message)
{
    return Message(title, message, false);
}

int WarningPopup(const char *title, const char *message)
{
    return Message(title, message, true);
}

// With no responder the result is 0, the same as a declined confirmation.
static int Confirm(const char *title, const char *message, bool defaultNo)
{
    PopupRequest req;
    req.kind = PopupKind::Confirm;
    req.title = Str(title);
    req.message = Str(message);
    req.defaultNo = defaultNo;
    PopupAnswer answer;
    if (!OpenPopup(req, &answer))
        return 0;
    return answer.accepted ? 1 : 0;
}

int ConfirmPopup(const char *title, const char *message)
{
    return Confirm(title, message, false);
}

int ConfirmPopupDefaultNo(const char *title, const char *message)
{
    return Confirm(title, message, true);
}

// Without a responder, or with an answer that is not accepted, the caller gets VAL_USER_CANCEL and
// response is left untouched.
int PromptPopup(const char *title, const char *message, char *response, int maxLength)
{
    PopupRequest req;
    req.kind = PopupKind::Prompt;
    req.title = Str(title);
    req.message = Str(message);
    req.maxLength = maxLength;
    PopupAnswer answer;
    if (!OpenPopup(req, &answer) || !answer.accepted)
        return VAL_USER_CANCEL;
    // The answer is cut to maxLength characters, with a negative maxLength treated as 0. It is
    // then copied with a buffer size of maxLength + 1, leaving room for the terminator. For
    // example, with maxLength 5, "abcdefg" becomes "abcde" and is copied with size 6.
    std::string text = answer.text.substr(0, std::max(0, maxLength));
    CopyText(text, response, maxLength + 1);
    return 0;
}

// The front of the history is the directory chosen most recently, because ToFrontOfHistory inserts
// there. The string is copied out under the mutex.
static std::string FirstHistoryDir()
{
    std::lock_guard lock(M().mutex);
    return M().dirHistory.empty() ? std::string() : M().dirHistory.front();
}

// A file dialog always opens in a folder the program names: the one asked
// for, else the working directory, never a folder the toolkit remembers
// from another dialog or another program.
static std::string DialogStart(const std::string &dir)
{
    if (!dir.empty())
        return dir;
    // If the working directory cannot be read, the dialog starts at "/".
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    return ec ? std::string("/") : cwd.string();
}

// Any existing copy is erased before the directory is inserted at the front, so each directory
// appears once, most recent first. An empty path is ignored; this happens when a bare file name
// with no parent directory is chosen.
static void ToFrontOfHistory(const std::string &dir)
{
    if (dir.empty())
        return;
    Txn txn;
    auto &h = M().dirHistory;
    std::erase(h, dir);
    h.insert(h.begin(), dir);
}

// A chosen path that the caller's buffer cannot hold is refused, and told.
static void TellPathTooLong(const std::string &path)
{
    // The limit shown is MAX_PATHNAME_LEN - 1 because one byte of the caller's buffer goes to the
    // terminator.
    const std::string text = "  The path is longer than " + std::to_string(MAX_PATHNAME_LEN - 1) +
                             " characters and is not taken:\n" + path;
    MessagePopup("Error!", text.c_str());
}

// The start folder is chosen in order: the argument, then the newest history entry, then the
// working directory. An empty type list falls back to the default file pattern.
int FileSelectPopup(const char *defaultDirectory, const char *defaultFilePattern, const char *fileTypeList,
                    const char *title, int buttonType, int restrictDirectory, int restrictExtension,
                    int allowCancel, int allowMakeDirectory, char *pathName)
{
    PopupRequest req;
    req.kind = PopupKind::FileSelect;
    req.title = Str(title);
    req.startDirectory = Str(defaultDirectory);
    if (req.startDirectory.empty())
        req.startDirectory = FirstHistoryDir();
    req.startDirectory = DialogStart(req.startDirectory);
    req.defaultName = Str(defaultFilePattern);
    req.pattern = Str(fileTypeList);
    if (req.pattern.empty())
        req.pattern = req.defaultName;
    req.buttonType = buttonType;
    req.restrictDirectory = restrictDirectory != 0;
    req.restrictExtension = restrictExtension != 0;
    req.allowCancel = allowCancel != 0;
    req.allowMakeDirectory = allowMakeDirectory != 0;
    PopupAnswer answer;
    // The buffer is emptied first, so every VAL_NO_FILE_SELECTED return leaves an empty string in
    // pathName.
    if (pathName)
        pathName[0] = '\0';
    if (!OpenPopup(req, &answer) || !answer.accepted || answer.text.empty())
        return VAL_NO_FILE_SELECTED;
    // a name saved without an extension takes the one the pattern restricts to
    if (buttonType == VAL_SAVE_BUTTON && req.restrictExtension && req.pattern.rfind("*.", 0) == 0 &&
        req.pattern.find_first_of(";*? ", 2) == std::string::npos &&
        std::filesystem::path(answer.text).extension().empty() && answer.text.back() != '/')
        answer.text += req.pattern.substr(1);
    // The extension is only appended when the pattern starts with "*." and has no ';', '*', '?' or
    // space after those two characters, so "*.txt;*.csv" adds nothing. The length is checked after
    // any append: with pattern "*.txt", a chosen "/tmp/report" is measured as "/tmp/report.txt". A
    // length of MAX_PATHNAME_LEN or more leaves no room for the terminator.
    if (answer.text.size() >= MAX_PATHNAME_LEN) {
        TellPathTooLong(answer.text);   // a cut path would name another file
        return VAL_NO_FILE_SELECTED;
    }
    CopyText(answer.text, pathName, MAX_PATHNAME_LEN);
    std::error_code ec;
    std::filesystem::path path(answer.text);
    // An error from the status check counts as "not a regular file", as does a directory. Both
    // report VAL_NEW_FILE_SELECTED.
    bool exists = std::filesystem::is_regular_file(path, ec);
    // The parent directory goes to the history whether the file exists or not.
    ToFrontOfHistory(path.parent_path().string());
    return exists ? VAL_EXISTING_FILE_SELECTED : VAL_NEW_FILE_SELECTED;
}

// Unlike FileSelectPopup, this ignores the directory history. Cancellation, having no responder,
// or a path that is too long all return 0.
int DirSelectPopup(const char *defaultDirectory, const char *title, int allowCancel, int allowMakeDirectory,
                   char *pathName)
{
    PopupRequest req;
    req.kind = PopupKind::DirSelect;
    req.title = Str(title);
    req.startDirectory = DialogStart(Str(defaultDirectory));
    req.allowCancel = allowCancel != 0;
    req.allowMakeDirectory = allowMakeDirectory != 0;
    PopupAnswer answer;
    if (pathName)
        pathName[0] = '\0';
    if (!OpenPopup(req, &answer) || !answer.accepted || answer.text.empty())
        return 0;
    if (answer.text.size() >= MAX_PATHNAME_LEN) {
        TellPathTooLong(answer.text);
        return 0;
    }
    CopyText(answer.text, pathName, MAX_PATHNAME_LEN);
    return VAL_DIRECTORY_SELECTED;
}

namespace ui {

// The print-dialog callback travels inside the request for the responder to use. On acceptance,
// the answer text is handed back as the output file; outputFile is cleared first, so a refusal
// leaves it empty.
int PrintSetupPopup(const std::string &title, std::function<void(void *, std::function<void(bool)>)> openPrintDialog,
                    std::string *outputFile)
{
    PopupRequest req;
    req.kind = PopupKind::Print;
    req.title = title;
    req.openPrintDialog = std::move(openPrintDialog);
    PopupAnswer answer;
    if (outputFile)
        outputFile->clear();
    if (!OpenPopup(req, &answer) || !answer.accepted)
        return 0;
    if (outputFile)
        *outputFile = answer.text;
    return 1;
}

}  // namespace ui

void AnnounceEndOfProgram(void)
{
    ui::EndAllWaits();
}

int EndOfProgramPending(void)
{
    return ui::WaitsEnded() ? 1 : 0;
}

// New directories are appended at the back, unlike those recorded by a file dialog. A duplicate is
// left where it is and still returns 0.
int AddToFilePopupDirHistory(const char *directory)
{
    std::string dir = Str(directory);
    if (dir.empty())
        return UIE_BadValue;
    Txn txn;
    auto &h = M().dirHistory;
    if (std::find(h.begin(), h.end(), dir) == h.end())
        h.push_back(dir);
    return 0;
}

int GetFilePopupDirHistoryCount(void)
{
    Txn txn;
    return static_cast<int>(M().dirHistory.size());
}

// The result is whatever CopyText returns. An index outside the history returns UIE_BadIndex.
int GetFilePopupDirHistory(int index, char *directory, int size)
{
    Txn txn;
    if (index < 0 || index >= static_cast<int>(M().dirHistory.size()))
        return UIE_BadIndex;
    return CopyText(M().dirHistory[index], directory, size);
}

// ---- progress dialogs ------------------------------------------------------------

static void TellProgress(int dialog)
{
    // The responder is copied under the mutex and called outside it.
    std::shared_ptr<ui::PopupResponder> responder;
    {
        std::lock_guard lock(M().mutex);
        responder = M().responder;
    }
    if (responder)
        responder->OnProgress(dialog);
}

// Handles come from a running counter, and the marker style is ignored. Subscribers are notified
// inside the transaction, and the responder is told only after it closes.
int CreateProgressDialog(const char *title, const char *indicatorLabel, int modal, int /*markerStyle*/,
                         const char *cancelButtonText)
{
    int h;
    {
        Txn txn;
        h = M().nextProgress++;
        Progress &p = M().progress[h];
        p.handle = h;
        p.title = Str(title);
        p.label = Str(indicatorLabel);
        p.cancelText = Str(cancelButtonText);
        p.modal = modal != 0;
        txn.Notify({ui::ChangeKind::Progress, 0, 0, h});
    }
    TellProgress(h);
    return h;
}

// The percent is clamped, so 150 is stored as 100 and -5 as 0. Subscribers and the responder hear
// only of real changes. The return value is the cancel flag set by PostProgressCancel.
// ProcessSystemEvents runs after the transaction has closed.
int UpdateProgressDialog(int dialog, int percent, int processEvents)
{
    int cancelled;
    bool changed;
    {
        Txn txn;
        auto it = M().progress.find(dialog);
        if (it == M().progress.end())
            return UIE_BadPanel;
        percent = std::clamp(percent, 0, 100);
        changed = it->second.percent != percent;
        it->second.percent = percent;
        cancelled = it->second.cancelled ? 1 : 0;
        if (changed)
            txn.Notify({ui::ChangeKind::Progress, 0, 0, dialog});
    }
    if (changed)
        TellProgress(dialog);
    if (processEvents)
        ProcessSystemEvents();
    return cancelled;
}

// The notice for a discarded dialog names a handle that is no longer in the map, so listeners see
// its removal by its absence from ProgressDialogs.
int DiscardProgressDialog(int dialog)
{
    {
        Txn txn;
        if (!M().progress.erase(dialog))
            return UIE_BadPanel;
        txn.Notify({ui::ChangeKind::Progress, 0, 0, dialog});
    }
    TellProgress(dialog);
    return 0;
}

namespace ui {

// Only a dialog that has cancel-button text can be cancelled. Unknown handles are ignored.
void PostProgressCancel(int dialog)
{
    Txn txn;
    auto it = M().progress.find(dialog);
    if (it != M().progress.end() && !it->second.cancelText.empty())
        it->second.cancelled = true;
}

std::vector<ProgressSnapshot> ProgressDialogs()
{
    Txn txn;
    std::vector<ProgressSnapshot> out;
    for (auto &[h, p] : M().progress)
        out.push_back({h, p.title, p.label, p.cancelText, p.percent, p.modal});
    return out;
}

void SetPopupResponder(std::shared_ptr<PopupResponder> responder)
{
    Txn txn;
    M().responder = std::move(responder);
}

// The entry is erased once it is answered, so a second answer for the same id, or one for an
// unknown id, does nothing. WakeLoop lets a loop-thread waiter notice the answer without waiting
// out its 50 ms.
void AnswerPopup(int id, const PopupAnswer &answer)
{
    {
        Txn txn;
        auto it = M().popups.find(id);
        if (it == M().popups.end())
            return;
        it->second->answered = true;
        it->second->answer = answer;
        M().popups.erase(it);
    }
    WakeLoop();
}

// The ending flag is set first, so any OpenPopup after this returns at once. The withdrawn ids are
// collected so the responder can be told about them after the transaction, with no lock held.
void EndAllWaits()
{
    std::vector<int> withdrawn;
    std::shared_ptr<PopupResponder> responder;
    {
        Txn txn;
        M().ending = true;
        responder = M().responder;
        for (auto &[id, p] : M().popups) {
            p->answered = true;
            p->answer = PopupAnswer{};
            withdrawn.push_back(id);
        }
        M().popups.clear();
    }
    M().cv.notify_all();
    WakeLoop();
    if (responder)
        for (int id : withdrawn)
            responder->OnPopupWithdrawn(id);
}

bool WaitsEnded()
{
    std::lock_guard lock(M().mutex);
    return M().ending;
}

// The list holds only requests still waiting for an answer, because answered entries leave the
// map.
std::vector<PopupRequest> OpenPopups()
{
    Txn txn;
    std::vector<PopupRequest> out;
    for (auto &[id, p] : M().popups)
        out.push_back(p->request);
    return out;
}

// ---- scripted responder ----------------------------------------------------------

struct ScriptedResponder::State {
    // State sits behind a shared_ptr from MakeState. Queued answers are used in FIFO order, every
    // request shown is kept, and open holds unanswered ids until WaitForOpen hands each one out
    // once.
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<PopupAnswer> answers;
    std::vector<PopupRequest> shown;
    std::deque<int> open;   // ids shown without an answer
};

std::shared_ptr<ScriptedResponder::State> ScriptedResponder::MakeState()
{
    return std::make_shared<State>();
}

void ScriptedResponder::Queue(const PopupAnswer &answer)
{
    std::lock_guard lock(state_->mutex);
    state_->answers.push_back(answer);
}

std::vector<PopupRequest> ScriptedResponder::Shown() const
{
    std::lock_guard lock(state_->mutex);
    return state_->shown;
}

// The result is 0 on timeout. Each id returned is removed, so two callers never get the same
// popup.
int ScriptedResponder::WaitForOpen(int timeoutMs)
{
    std::unique_lock lock(state_->mutex);
    state_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !state_->open.empty(); });
    if (state_->open.empty())
        return 0;
    int id = state_->open.front();
    state_->open.pop_front();
    return id;
}

// A queued answer is delivered through AnswerPopup after the state mutex is released. OpenPopup
// calls this before it starts waiting, so its loop finds the popup already answered. Without a
// queued answer the id becomes open and WaitForOpen callers are woken.
void ScriptedResponder::OnPopup(const PopupRequest &request)
{
    std::optional<PopupAnswer> answer;
    {
        std::lock_guard lock(state_->mutex);
        state_->shown.push_back(request);
        if (!state_->answers.empty()) {
            answer = state_->answers.front();
            state_->answers.pop_front();
        } else {
            state_->open.push_back(request.id);
        }
    }
    if (answer)
        AnswerPopup(request.id, *answer);
    else
        state_->cv.notify_all();
}

// ---- reset -------------------------------------------------------------------------

void ResetModel()
{
    {
        // ResetPopups comes first so that waiting popups are released as cancelled before the rest
        // of the model is cleared. The calling thread is recorded as loopThread.
        Txn txn;
        Model &m = M();
        ResetPopups(txn);
        m.panels.clear();
        m.panelOrder.clear();
        m.activePanel = 0;
        m.menuBars.clear();
        m.toolbars.clear();
        m.bitmaps.clear();
        m.progress.clear();
        m.responder.reset();
        m.dirHistory.clear();
        m.screenHeight = kDefaultScreenHeight;
        m.screenWidth = kDefaultScreenWidth;
        m.metaFonts.clear();
        m.clipboard.clear();
        m.events.clear();
        m.userEvents.clear();
        m.subscribers.clear();
        m.hooks = {};
        m.quitRequested = false;
        m.quitCode = 0;
        m.ending = false;
        m.wakeFlag = false;
        m.loopThread = std::this_thread::get_id();
    }
    // This wakes the off-loop waiters that ResetPopups marked answered.
    M().cv.notify_all();
}

}  // namespace ui
