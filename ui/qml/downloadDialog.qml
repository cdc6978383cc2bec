import QtQuick 2.15
import QtQuick.Controls 2.15

Item {
    width: 400
    height: 40

    Rectangle {
        width: 400
        height: 40
        color: "#878787"

        Column {
            width: 400
            height: 40
            spacing: 5

            Label {
                width: 400
                height: 20
                color: "white"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: qsTr("Downloading")
            }

            // Draws its own content, so it shows value as a fraction whatever indeterminate says.
            ProgressBar {
                id: bar
                objectName: "downloadProgressBar"
                x: 5
                width: 390
                height: 20
                padding: 5
                indeterminate: true
                value: 0.1

                background: Rectangle {
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    width: bar.width
                    height: bar.height / 2
                    color: "#7e7e7e"
                    radius: 2
                }

                contentItem: Rectangle {
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    width: bar.width * bar.value
                    height: bar.height / 2
                    radius: 2
                    border.width: 0
                    color: "#55aaff"
                }
            }
        }
    }
}
