import QtQuick 2.15
import QtQuick.Shapes 1.15

// A circular gauge: a grey ring with an arc from startAngle that covers value / maxValue of it.
Item {
    id: gauge

    property bool roundCap: true
    property real startAngle: -90
    property real maxValue: 100
    property real value: 75
    property int samples: 15
    property color bgColor: "transparent"
    property color bgStrokeColor: "#7e7e7e"
    property int bgStrokeWidth: 20
    property color progressColor: value < 90 ? "#55aaff" : "#ea4646"
    property int progressWidth: 20
    property string text: "%"
    property string textFontFamily: "Ubuntu"
    property int textSize: 12
    property color textColor: "white"

    // Values past the ends would wind the arc backwards or over itself.
    readonly property real sweep: Math.max(0, Math.min(360, 360 * value / maxValue))

    implicitWidth: 250
    implicitHeight: 250

    // A progress bar to assistive technology, read as its name and the percentage.
    Accessible.role: Accessible.ProgressBar

    Shape {
        anchors.fill: parent
        layer.enabled: true
        layer.samples: gauge.samples

        ShapePath {
            fillColor: gauge.bgColor
            strokeColor: gauge.bgStrokeColor
            strokeWidth: gauge.bgStrokeWidth
            capStyle: gauge.roundCap ? ShapePath.RoundCap : ShapePath.FlatCap

            PathAngleArc {
                centerX: gauge.width / 2
                centerY: gauge.height / 2
                radiusX: gauge.width / 2 - gauge.bgStrokeWidth / 2
                radiusY: gauge.height / 2 - gauge.bgStrokeWidth / 2
                startAngle: 0
                sweepAngle: 360
            }
        }

        ShapePath {
            fillColor: "transparent"
            strokeColor: gauge.progressColor
            strokeWidth: gauge.progressWidth
            capStyle: gauge.roundCap ? ShapePath.RoundCap : ShapePath.FlatCap

            PathAngleArc {
                centerX: gauge.width / 2
                centerY: gauge.height / 2
                radiusX: gauge.width / 2 - gauge.progressWidth / 2
                radiusY: gauge.height / 2 - gauge.progressWidth / 2
                startAngle: gauge.startAngle
                sweepAngle: gauge.sweep
            }
        }
    }

    Text {
        anchors.centerIn: parent
        horizontalAlignment: Text.AlignHCenter
        text: gauge.text
        color: gauge.textColor
        font.family: gauge.textFontFamily
        font.pointSize: gauge.textSize
        Accessible.ignored: true // the gauge's name and value say it
    }
}
