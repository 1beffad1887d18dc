#pragma once
// Opening a document in the desktop's default viewer.

enum {
    OPEN_DOC_NOT_FOUND = -1,   // no such file
    OPEN_DOC_NO_VIEWER = -2,   // the opener program could not be started
};

// Hands path (relative to the working directory or absolute) to xdg-open as
// one argument, without a shell, and does not wait for the viewer. The
// display mode is accepted for the callers' sake; the viewer decides.
// 0, or OPEN_DOC_NOT_FOUND / OPEN_DOC_NO_VIEWER.
int OpenDocumentInDefaultViewer(const char *path, int windowDisplayMode = 0);
