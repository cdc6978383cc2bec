import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.Button {
    id: control

    property color bgColor

    leftPadding: 4
    rightPadding: 4
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    text: "OK"

    background: Rectangle {
        id: buttonBackground
        implicitWidth: 100
        implicitHeight: 40
        radius: 20
        color: control.bgColor
        border.width: 0
    }

    contentItem: Text {
        id: buttonText
        text: control.text
        font: control.font
        color: "white"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    states: [
        State {
            name: "pressed"
            when: control.down
            PropertyChanges { target: buttonBackground; color: "#a2a2a2" }
            PropertyChanges { target: buttonText; color: "black" }
        },
        State {
            name: "disabled"
            when: !control.enabled
            PropertyChanges { target: buttonBackground; opacity: 0.3 }
            PropertyChanges { target: buttonText; opacity: 0.3 }
        }
    ]
}
