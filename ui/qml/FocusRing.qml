import QtQuick 2.15

// Drawn around the control that has the keyboard focus: a white line between two dark ones, so it
// shows on the light and the dark parts of every brand's background.
Rectangle {
    objectName: "focusRing"
    property Item control: parent
    property real controlRadius: 4

    anchors.fill: control
    anchors.margins: -3
    visible: control.activeFocus
    color: "transparent"
    radius: controlRadius + 3
    border.width: 1
    border.color: "#202020"

    Rectangle {
        anchors.fill: parent
        anchors.margins: 1
        color: "transparent"
        radius: parent.radius - 1
        border.width: 2
        border.color: "white"

        Rectangle {
            anchors.fill: parent
            anchors.margins: 2
            color: "transparent"
            radius: parent.radius - 2
            border.width: 1
            border.color: "#202020"
        }
    }
}
