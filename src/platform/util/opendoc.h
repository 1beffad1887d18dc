#pragma once
// Opening a document in the desktop's default viewer.

enum {
    OPEN_DOC_NOT_FOUND = -1,   // no such file
    OPEN_DOC_NO_VIEWER = -2,   // the opener program could not be started
};

// Told, on a thread of its own, that the opener ended without finding a
// program for the document (xdg-open's exit status 3); path is absolute and
// lives for the call only.
using OpenDocNoViewerCallback = void (*)(const char *path);

// Hands path (relative to the working directory or absolute) to xdg-open as
// one argument, without a shell, and does not wait for the viewer. The
// display mode is accepted for the callers' sake; the viewer decides.
// 0, or OPEN_DOC_NOT_FOUND / OPEN_DOC_NO_VIEWER. noViewer (may be null) hears
// of an opener that started but found no viewer later.
int OpenDocumentInDefaultViewer(const char *path, int windowDisplayMode = 0,
                                OpenDocNoViewerCallback noViewer = nullptr);
