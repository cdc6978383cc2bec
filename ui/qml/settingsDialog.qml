import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15

Item {
    id: root

    property int elemHeight: 45

    signal applyButtonPressed()
    signal ipAuthChanged()
    signal domainAuthChanged()
    signal loginAuthChanged()
    signal blockSwitchChanged()

    // The program's blue for every control, the focused text fields' underline included.
    Material.accent: "#55aaff"

    width: 220
    height: elemHeight * 8 + 8

    Rectangle {
        anchors.fill: parent
        color: "#878787"
    }

    Column {
        anchors.fill: parent
        anchors.margins: 5

        Item {
            width: parent.width
            height: root.elemHeight

            Label {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Connect to")
            }
            TextField {
                objectName: "connectField"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 110
                text: "192.0.2.1"
            }
        }

        Item {
            width: parent.width
            height: root.elemHeight

            Label {
                id: blockLabel
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Close on block")
            }
            Image {
                objectName: "blockImage"
                anchors.left: blockLabel.right
                anchors.leftMargin: 5
                anchors.bottom: blockLabel.bottom
                width: 15
                height: 15
                source: "files/resources/excl_small.png"
                opacity: 0.5
                fillMode: Image.PreserveAspectFit
                visible: false

                MouseArea {
                    id: hintArea
                    anchors.fill: parent
                    hoverEnabled: true
                }
                ToolTip.visible: hintArea.containsMouse
                ToolTip.delay: 1
                ToolTip.text: qsTr("Changes will be applied on restart")
            }
            Switch {
                objectName: "blockSwitch"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: ""
                checked: false
                onClicked: root.blockSwitchChanged()
            }
        }

        // Rows of a label and a switch; clicking a switch emits the root signal named in its row.
        Repeater {
            model: [
                { label: qsTr("Save logs"), name: "logsSwitch", clickSignal: "" },
                { label: qsTr("Auth by IP"), name: "authByIpSwitch", clickSignal: "ipAuthChanged" },
                { label: qsTr("Auth by domain"), name: "authByDomainSwitch", clickSignal: "domainAuthChanged" },
                { label: qsTr("Auth by login"), name: "authByLoginSwitch", clickSignal: "loginAuthChanged" }
            ]

            Item {
                width: parent.width
                height: root.elemHeight

                Label {
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: Text.AlignLeft
                    verticalAlignment: Text.AlignTop
                    text: modelData.label
                }
                Switch {
                    objectName: modelData.name
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: ""
                    checked: true
                    onClicked: {
                        if (modelData.clickSignal)
                            root[modelData.clickSignal]()
                    }
                }
            }
        }

        Item {
            width: parent.width
            height: root.elemHeight

            Label {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                horizontalAlignment: Text.AlignLeft
                verticalAlignment: Text.AlignTop
                text: qsTr("Max reconnects")
            }
            TextField {
                objectName: "reconnectsField"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 60
                horizontalAlignment: TextInput.AlignHCenter
                validator: IntValidator { bottom: 0; top: 100 }
                text: "5"
            }
        }

        Item {
            width: parent.width
            height: root.elemHeight

            Button {
                anchors.fill: parent
                text: qsTr("Apply")
                onClicked: root.applyButtonPressed()
            }
        }
    }
}
