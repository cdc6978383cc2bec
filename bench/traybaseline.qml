import QtQuick 2.15

Rectangle {
    width: 300
    height: 400
    color: "#2272ad"
}
