import QtQuick 2.15
import QtQuick.Controls 2.15

// A text field that brings the touch keyboard (the page's) up when a finger taps it, and lets it
// go when the field loses the focus.
TextField {
    property var keyboard: null
    TapHandler {
        acceptedDevices: PointerDevice.TouchScreen
        onTapped: if (keyboard) keyboard.visiable = true
    }
    onActiveFocusChanged: if (!activeFocus && keyboard && keyboard.visiable) keyboard.visiable = false
}
