import QtQuick 2.15
import QtQuick.Controls 2.15

// The store's buttons, small enough for five in a row.
Button {
    implicitWidth: 56
    implicitHeight: 30
    padding: 2
    font.pixelSize: 12
}
