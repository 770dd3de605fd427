#pragma once

#include <QQuickItem>

// The QML item "VirtualKeyboard": shows and hides the touch keyboard.
//
//     VirtualKeyboard { id: keyboard }
//     TextField { onActiveFocusChanged: keyboard.visiable = activeFocus }
//
// visiable is what QML last asked for; the user may close or open the keyboard meanwhile without
// the property following.
class VirtualKeyboard : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(bool visiable READ visiable WRITE setVisiable NOTIFY visiableChanged)

public:
    explicit VirtualKeyboard(QQuickItem* parent = nullptr);

    bool visiable() const { return m_visiable; }

public slots:
    // Shows (true) or hides (false) the keyboard on every call, also when the value stays; emits
    // visiableChanged only when it changes.
    void setVisiable(bool arg);

signals:
    void visiableChanged(bool arg);

private:
    bool m_visiable = false;
};
