/*
 * Turns property writes into Show() and Hide() calls.
 */
#include "marlet/virtualkeyboard.h"

#include "marlet/virtualkeyborad.h"

VirtualKeyboard::VirtualKeyboard(QQuickItem* parent)
    : QQuickItem(parent)
{
}

void VirtualKeyboard::setVisiable(bool arg)
{
    if (arg)
        virtualkeyborad::Show();
    else
        virtualkeyborad::Hide();
    if (arg == m_visiable)
        return;
    // Stored before the signal, so handlers read the new value.
    m_visiable = arg;
    emit visiableChanged(arg);
}
