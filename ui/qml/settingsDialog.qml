import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Window 2.15

Item {
    id: root

    property int elemHeight: 45
    // Keys of the settings that the administrator locked: their controls are disabled.
    property var locked: []

    signal applyButtonPressed()
    signal ipAuthChanged()
    signal domainAuthChanged()
    signal loginAuthChanged()
    signal blockSwitchChanged()

    // The program's blue for every control, the focused text fields' underline included.
    Material.accent: "#55aaff"

    width: 220
    height: elemHeight * 8 + 8

    // Return or keypad Enter anywhere applies, as the Apply button does.
    Keys.onReturnPressed: root.applyButtonPressed()
    Keys.onEnterPressed: root.applyButtonPressed()

    Connections {
        target: root.Window.window
        function onVisibleChanged() {
            if (root.Window.window.visible)
                connectField.forceActiveFocus()
        }
    }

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
                id: connectLabel
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Connect to")
                Accessible.ignored: true // names its field
            }
            TextField {
                id: connectField
                objectName: "connectField"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 110
                text: "192.0.2.1"
                enabled: root.locked.indexOf("address") < 0
                Accessible.name: connectLabel.text

                FocusRing {}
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
                Accessible.ignored: true // names its switch
            }
            Image {
                id: blockImage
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
                enabled: root.locked.indexOf("noClose") < 0
                onClicked: root.blockSwitchChanged()
                Accessible.name: blockLabel.text.replace("\n", " ")
                Accessible.description: blockImage.visible ? blockImage.ToolTip.text : ""

                FocusRing { controlRadius: 12 }
            }
        }

        // Rows of a label and a switch; clicking a switch emits the root signal named in its row.
        Repeater {
            model: [
                { label: qsTr("Save logs"), name: "logsSwitch", clickSignal: "", key: "logs" },
                { label: qsTr("Auth by IP"), name: "authByIpSwitch", clickSignal: "ipAuthChanged", key: "noAuto" },
                { label: qsTr("Auth by domain"), name: "authByDomainSwitch", clickSignal: "domainAuthChanged", key: "noDomain" },
                { label: qsTr("Auth by login"), name: "authByLoginSwitch", clickSignal: "loginAuthChanged", key: "noManual" }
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
                    Accessible.ignored: true // names its switch
                }
                Switch {
                    objectName: modelData.name
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: ""
                    checked: true
                    enabled: root.locked.indexOf(modelData.key) < 0
                    onClicked: {
                        if (modelData.clickSignal)
                            root[modelData.clickSignal]()
                    }
                    Accessible.name: modelData.label.replace("\n", " ")

                    FocusRing { controlRadius: 12 }
                }
            }
        }

        Item {
            width: parent.width
            height: root.elemHeight

            Label {
                id: reconnectsLabel
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                horizontalAlignment: Text.AlignLeft
                verticalAlignment: Text.AlignTop
                text: qsTr("Max reconnects")
                Accessible.ignored: true // names its field
            }
            TextField {
                objectName: "reconnectsField"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 60
                horizontalAlignment: TextInput.AlignHCenter
                validator: IntValidator { bottom: 0; top: 100 }
                text: "5"
                enabled: root.locked.indexOf("maxReconnects") < 0
                Accessible.name: reconnectsLabel.text.replace("\n", " ")

                FocusRing {}
            }
        }

        Item {
            width: parent.width
            height: root.elemHeight

            // Shares the row with the button, so that the window keeps its size.
            Text {
                id: lockedNote
                objectName: "lockedNote"
                anchors.top: parent.top
                width: parent.width
                visible: root.locked.length > 0
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 10
                color: "white"
                text: qsTr("Greyed settings are set by your administrator")
            }
            Button {
                objectName: "applyButton"
                anchors.fill: parent
                anchors.topMargin: lockedNote.visible ? lockedNote.height : 0
                text: qsTr("Apply")
                onClicked: root.applyButtonPressed()

                FocusRing {}
            }
        }
    }
}
