import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15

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

            // Draws its own content: a known share as a bar filled that far, an unknown one (the server
            // announced no size) as a block sweeping to and fro, so that the window shows the download lives.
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

                contentItem: Item {
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    width: bar.width
                    height: bar.height / 2

                    Rectangle {
                        visible: !bar.indeterminate
                        width: bar.width * bar.value
                        height: parent.height
                        radius: 2
                        border.width: 0
                        color: "#55aaff"
                    }

                    Rectangle {
                        id: sweep
                        visible: bar.indeterminate
                        width: bar.width / 4
                        height: parent.height
                        radius: 2
                        border.width: 0
                        color: "#55aaff"

                        SequentialAnimation on x {
                            running: bar.indeterminate && bar.Window.visibility !== Window.Hidden
                            loops: Animation.Infinite
                            NumberAnimation {
                                from: 0
                                to: bar.width - sweep.width
                                duration: 1000
                                easing.type: Easing.InOutQuad
                            }
                            NumberAnimation {
                                from: bar.width - sweep.width
                                to: 0
                                duration: 1000
                                easing.type: Easing.InOutQuad
                            }
                        }
                    }
                }
            }
        }
    }
}
