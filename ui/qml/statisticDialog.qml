import QtQuick 2.15
import QtQuick.Controls 2.15

Item {
    id: root

    signal okClicked()

    width: 500
    height: 320

    Keys.onReturnPressed: root.okClicked()
    Keys.onEnterPressed: root.okClicked()

    Rectangle {
        anchors.fill: parent
        color: "#878787"
    }

    Column {
        width: root.width

        Row {
            id: gaugeRow

            property int radius: 70
            property int imgSize: 15
            property string downloadPicPath: "files/resources/triangle_down.png"
            property string uploadPicPath: "files/resources/triangle_up.png"

            padding: 20
            bottomPadding: 10 // leaves the OK button whole at the bottom
            spacing: (root.width - 2 * padding - 6 * radius) / 2

            // One gauge with its upload and download counters per period; the items are named
            // after the period, e.g. dayProgressBar, dayUploadLabel, dayDownloadLabel.
            Repeater {
                model: [
                    { period: "day", caption: qsTr("Day quota"),
                      upload: qsTr("Day upload: %1"), download: qsTr("Day download: %1") },
                    { period: "week", caption: qsTr("Week quota"),
                      upload: qsTr("Week upload: %1"), download: qsTr("Week download: %1") },
                    { period: "month", caption: qsTr("Month quota"),
                      upload: qsTr("Month upload: %1"), download: qsTr("Month download: %1") }
                ]

                Column {
                    ArcProgressBar {
                        id: gauge
                        objectName: modelData.period + "ProgressBar"
                        width: 2 * gaugeRow.radius
                        height: 2 * gaugeRow.radius
                        bgStrokeColor: "#6e6e6e" // the ring stays visible on the grey at 0 %
                        bgStrokeWidth: 5
                        progressWidth: 5
                        value: 0
                        text: modelData.caption + "\n" + value.toFixed(1) + " %"
                        Accessible.name: modelData.caption.replace("\n", " ")
                    }

                    Column {
                        anchors.horizontalCenter: gauge.horizontalCenter
                        topPadding: 10

                        Row {
                            Image {
                                anchors.verticalCenter: parent.verticalCenter
                                width: gaugeRow.imgSize
                                height: gaugeRow.imgSize
                                fillMode: Image.PreserveAspectFit
                                smooth: false
                                source: gaugeRow.uploadPicPath
                            }
                            Label {
                                objectName: modelData.period + "UploadLabel"
                                leftPadding: 10
                                text: "0 B"
                                Accessible.name: modelData.upload.arg(text)
                            }
                        }

                        Row {
                            Image {
                                anchors.verticalCenter: parent.verticalCenter
                                width: gaugeRow.imgSize
                                height: gaugeRow.imgSize
                                fillMode: Image.PreserveAspectFit
                                source: gaugeRow.downloadPicPath
                            }
                            Label {
                                objectName: modelData.period + "DownloadLabel"
                                leftPadding: 10
                                text: "0 B"
                                Accessible.name: modelData.download.arg(text)
                            }
                        }
                    }
                }
            }
        }

        Label {
            objectName: "connectLabel"
            width: root.width
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.pointSize: 22
            // A long server name shrinks the line instead of running past the window.
            fontSizeMode: Text.HorizontalFit
            minimumPointSize: 10
            elide: Text.ElideRight
            text: qsTr("Disconnected")
        }

        Row {
            padding: 6
            topPadding: 10

            Button {
                objectName: "okButton"
                width: root.width - 2 * parent.padding
                text: "OK"
                focus: true
                onClicked: root.okClicked()

                FocusRing {}
            }
        }
    }
}
