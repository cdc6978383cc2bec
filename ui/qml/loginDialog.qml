import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Window 2.15

Item {
    id: root

    signal clickedOKSignal()
    signal passwordChanged()

    // The brand's colours, set by the dialog class before the window is first shown.
    property color btnColor
    property color gradientStartColor
    property color gradientFinishColor
    property color rememberLabelColor: "#cccccc"
    // Readable on the dark field background (about 6:1) and still lighter than typed text.
    readonly property color placeholderColor: "#ccffffff"

    // The fields sit on a dark box, so their white text stands out on the light end of every
    // brand's gradient too.
    component FieldBackground: Rectangle {
        color: "#73000000"
        radius: 4
    }

    width: 300
    height: 400

    // Return or keypad Enter anywhere in the dialog does what OK does.
    Keys.onReturnPressed: root.clickedOKSignal()
    Keys.onEnterPressed: root.clickedOKSignal()

    // Each time the dialog opens, typing goes to the first field still to fill.
    Connections {
        target: root.Window.window
        function onVisibleChanged() {
            if (root.Window.window.visible)
                (loginField.text === "" ? loginField : passwordField).forceActiveFocus()
        }
    }

    // Shows through until the brand's gradient colours are set.
    Rectangle {
        anchors.fill: parent
        color: "#303030"
    }

    Rectangle {
        width: 300
        height: 400
        gradient: Gradient {
            GradientStop { position: 0; color: root.gradientStartColor }
            GradientStop { position: 1; color: root.gradientFinishColor }
        }
    }

    Row {
        y: 16
        anchors.horizontalCenter: parent.horizontalCenter

        Image {
            id: logo
            objectName: "logoImage"
            height: 80
            fillMode: Image.PreserveAspectFit
            opacity: 0.7
            cache: false
            source: "files/resources/ostrel_logo.png"
        }

        Column {
            anchors.verticalCenter: logo.verticalCenter
            leftPadding: 10
            spacing: 5

            Repeater {
                model: [qsTr("Brontal"), qsTr("Internet"), qsTr("Gateway")]

                Text {
                    text: modelData
                    color: "white"
                    opacity: 0.7
                    font.pixelSize: 20
                }
            }
        }
    }

    Image {
        objectName: "mascotImage"
        x: -85
        y: 182
        width: 356
        height: 301
        opacity: 0.3
        fillMode: Image.PreserveAspectFit
        cache: false
        source: "files/resources/mascot.png"
    }

    Column {
        x: 25
        y: 110
        width: 250
        height: 140
        spacing: 10

        TextField {
            id: loginField
            objectName: "loginTextField"
            width: 230
            height: 50
            text: ""
            placeholderText: qsTr("login")
            placeholderTextColor: root.placeholderColor
            leftPadding: 8
            rightPadding: 8
            background: FieldBackground {}
            Material.accent: "white"
            Accessible.name: qsTr("login")

            FocusRing {}
        }

        TextField {
            id: passwordField
            objectName: "passwordTextField"
            width: 230
            height: 50
            text: ""
            placeholderText: qsTr("password")
            placeholderTextColor: root.placeholderColor
            leftPadding: 8
            rightPadding: 8
            background: FieldBackground {}
            echoMode: TextInput.Password
            passwordCharacter: "*"
            Material.accent: "white"
            Accessible.name: qsTr("password")
            onTextChanged: root.passwordChanged()

            FocusRing {}
        }

        Item {
            width: 250
            height: 50

            Label {
                width: 193
                height: 48
                text: qsTr("Remember me")
                textFormat: Text.RichText
                horizontalAlignment: Text.AlignRight
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 16
                color: root.rememberLabelColor
                // The switch carries this text as its name.
                Accessible.ignored: true
            }

            Switch {
                id: rememberSwitch
                objectName: "rememberSwitch"
                x: 192
                y: 1
                width: 55
                text: ""
                checked: true
                wheelEnabled: false
                Accessible.name: qsTr("Remember me")

                // On: a white track with the brand's dot at the right; off: an empty track with a
                // dark dot at the left. The dark outline keeps both apart from every brand's gradient.
                indicator: Rectangle {
                    x: rememberSwitch.leftPadding
                    y: (rememberSwitch.height - height) / 2
                    width: 40
                    height: 20
                    radius: 10
                    color: rememberSwitch.checked ? "white" : "transparent"
                    border.width: 2
                    border.color: "#1e1e1e"

                    Rectangle {
                        x: rememberSwitch.checked ? parent.width - width - 4 : 4
                        anchors.verticalCenter: parent.verticalCenter
                        width: 12
                        height: 12
                        radius: 6
                        color: rememberSwitch.checked ? root.btnColor : "#1e1e1e"
                    }
                }

                FocusRing { controlRadius: 12 }
            }
        }
    }

    LoginOkButton {
        objectName: "okButton"
        x: 165
        y: 338
        font.pointSize: 11
        bgColor: root.btnColor
        onClicked: root.clickedOKSignal()

        FocusRing { controlRadius: 20 }
    }
}
