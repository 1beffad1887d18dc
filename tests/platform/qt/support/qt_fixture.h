#pragma once
// Runs the real Qt view offscreen over the panel model.

#include "platform/ui/qt/qtview.h"
#include "platform/ui/uimodel.h"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

class QtViewTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs Qt's events and the model's dispatch until cond holds.
    bool Until(const std::function<bool()> &cond, int timeoutMs = 5000);
    // Lets pending work settle for a moment.
    void Settle(int ms = 50);

    template <typename W>
    W *Ctrl(int panel, int control)
    {
        return qobject_cast<W *>(view->CtrlWidget(panel, control));
    }
    // A visible dialog or menu opened for a popup.
    template <typename W>
    W *OpenPopupWidget()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *t = qobject_cast<W *>(w); t && t->isVisible() && t->objectName() == "vt_popup")
                return t;
        return nullptr;
    }

    std::unique_ptr<ui::qt::QtView> view;
};

// A real mouse press and release at a point of a widget.
void ClickAt(QWidget *w, QPoint at, Qt::MouseButton button = Qt::LeftButton, bool dbl = false);
void ClickCentre(QWidget *w);
// Real key presses of the text's characters (and a key without text).
void TypeText(QWidget *w, const QString &text);
void PressKey(QWidget *w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier);
