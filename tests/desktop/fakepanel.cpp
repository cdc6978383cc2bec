// A stand-in desktop panel on the session bus: a StatusNotifierWatcher with its host, and a
// notification server. It prints one JSON object a line on standard output:
//   {"event":"ready"}                        both names are owned
//   {"event":"item", "service":..., ...}     what the host shows of an item, again after each change
//   {"event":"itemGone","service":...}       the item's owner left the bus
//   {"event":"notification", ...}            a Notify call
//   {"event":"done","command":...}           a command below has been carried out
// and reads commands, one a line, from standard input (it quits when the input ends):
//   click <label>     the menu item with this label is clicked (dbusmenu Event "clicked")
//   activate          the icon is clicked (Activate)
// The item's pictures are written as PNG files into the folder given as the first argument; the
// further arguments are the notification server's capabilities (default: "body").
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QtEndian>
#include <cstdio>

#include "tests/support/stdinlines.h"

namespace {

const QString WatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString ItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString MenuInterface = QStringLiteral("com.canonical.dbusmenu");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

void print(QJsonObject line, const QString &event)
{
    line.insert(QStringLiteral("event"), event);
    std::fputs(QJsonDocument(line).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
    std::fflush(stdout);
}

// One entry of a dbusmenu layout: (ia{sv}av), the children being variants of the same structure.
struct MenuEntry
{
    int id = 0;
    QVariantMap properties;
    QList<MenuEntry> children;
};

const QDBusArgument &operator>>(const QDBusArgument &argument, MenuEntry &entry)
{
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        MenuEntry childEntry;
        child.variant().value<QDBusArgument>() >> childEntry;
        entry.children.append(childEntry);
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

// a(iiay): pictures as width, height and ARGB32 pixels in network byte order.
QList<QImage> readPictures(const QDBusArgument &argument)
{
    QList<QImage> pictures;
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray pixels;
        argument.beginStructure();
        argument >> width >> height >> pixels;
        argument.endStructure();
        if (width <= 0 || height <= 0 || pixels.size() != width * height * 4)
            continue;
        QImage picture(width, height, QImage::Format_ARGB32);
        const auto *source = reinterpret_cast<const quint32 *>(pixels.constData());
        for (int y = 0; y < height; ++y) {
            auto *line = reinterpret_cast<quint32 *>(picture.scanLine(y));
            for (int x = 0; x < width; ++x)
                line[x] = qFromBigEndian(source[y * width + x]);
        }
        pictures.append(picture);
    }
    argument.endArray();
    return pictures;
}

} // namespace

// What a panel shows of one registered item, read again whenever the item says it changed.
class ItemView : public QObject
{
    Q_OBJECT

public:
    ItemView(const QString &service, const QString &path, const QString &pictureFolder, QObject *parent)
        : QObject(parent)
        , service(service)
        , path(path)
        , pictureFolder(pictureFolder)
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        for (const char *signal : {"NewIcon", "NewAttentionIcon", "NewOverlayIcon", "NewToolTip", "NewTitle", "NewStatus"})
            bus.connect(service, path, ItemInterface, QLatin1String(signal), this, SLOT(scheduleRead()));
        refresh.setSingleShot(true);
        refresh.setInterval(20);
        connect(&refresh, &QTimer::timeout, this, &ItemView::read);
        read();
    }

    // Sends a dbusmenu event to the menu item with this label; false when there is none.
    bool clickMenuItem(const QString &label)
    {
        const auto found = menuIds.constFind(label);
        if (found == menuIds.constEnd())
            return false;
        QDBusMessage event = QDBusMessage::createMethodCall(service, menuPath, MenuInterface, QStringLiteral("Event"));
        event << found.value() << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0))
              << uint(QDateTime::currentSecsSinceEpoch());
        return QDBusConnection::sessionBus().call(event).type() == QDBusMessage::ReplyMessage;
    }

    void readNow() { read(); }

    bool activate()
    {
        QDBusMessage activate = QDBusMessage::createMethodCall(service, path, ItemInterface, QStringLiteral("Activate"));
        activate << 0 << 0;
        return QDBusConnection::sessionBus().call(activate).type() == QDBusMessage::ReplyMessage;
    }

private Q_SLOTS:
    void scheduleRead() { refresh.start(); }

private:
    void read()
    {
        QDBusMessage getAll = QDBusMessage::createMethodCall(service, path, PropertiesInterface, QStringLiteral("GetAll"));
        getAll << ItemInterface;
        const QDBusMessage reply = QDBusConnection::sessionBus().call(getAll);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;
        const QVariantMap properties = qdbus_cast<QVariantMap>(reply.arguments().constFirst());

        QJsonObject item{{QStringLiteral("service"), service}};
        for (const char *name : {"Id", "Title", "Status", "Category", "IconName"})
            item.insert(QLatin1String(name), properties.value(QLatin1String(name)).toString());
        item.insert(QStringLiteral("ItemIsMenu"), properties.value(QStringLiteral("ItemIsMenu")).toBool());
        item.insert(QStringLiteral("icon"), savePictures(properties.value(QStringLiteral("IconPixmap"))));
        item.insert(QStringLiteral("toolTip"), readToolTip(properties.value(QStringLiteral("ToolTip"))));
        menuPath = properties.value(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
        item.insert(QStringLiteral("menu"), readMenu());

        if (item != shown) {
            shown = item;
            print(item, QStringLiteral("item"));
        }
    }

    // The pictures' sizes with the file each one was saved to.
    QJsonObject savePictures(const QVariant &value)
    {
        QJsonObject files;
        for (const QImage &picture : readPictures(value.value<QDBusArgument>())) {
            // Named by content: an unchanged picture keeps its file, and the item stays as shown.
            const QByteArray digest = QCryptographicHash::hash(
                QByteArray::fromRawData(reinterpret_cast<const char *>(picture.constBits()), int(picture.sizeInBytes())),
                QCryptographicHash::Sha1).toHex();
            const QString file = QStringLiteral("%1/%2-%3.png").arg(pictureFolder, QString::fromLatin1(digest)).arg(picture.width());
            if (QFile::exists(file) || picture.save(file))
                files.insert(QString::number(picture.width()), file);
        }
        return files;
    }

    // (sa(iiay)ss): icon name, pictures, title, text.
    QJsonObject readToolTip(const QVariant &value)
    {
        const QDBusArgument argument = value.value<QDBusArgument>();
        if (argument.currentType() != QDBusArgument::StructureType)
            return {};
        QString iconName;
        QString title;
        QString text;
        argument.beginStructure();
        argument >> iconName;
        readPictures(argument);
        argument >> title >> text;
        argument.endStructure();
        return {{QStringLiteral("iconName"), iconName}, {QStringLiteral("title"), title}, {QStringLiteral("text"), text}};
    }

    // The top level of the menu as a panel draws it: visible entries only.
    QJsonArray readMenu()
    {
        QJsonArray entries;
        menuIds.clear();
        if (menuPath.isEmpty() || menuPath == QLatin1String("/NO_DBUSMENU"))
            return entries;
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!menuSignalsConnected) {
            bus.connect(service, menuPath, MenuInterface, QStringLiteral("LayoutUpdated"), this, SLOT(scheduleRead()));
            bus.connect(service, menuPath, MenuInterface, QStringLiteral("ItemsPropertiesUpdated"), this, SLOT(scheduleRead()));
            menuSignalsConnected = true;
        }
        QDBusMessage getLayout = QDBusMessage::createMethodCall(service, menuPath, MenuInterface, QStringLiteral("GetLayout"));
        getLayout << 0 << -1 << QStringList();
        const QDBusMessage reply = bus.call(getLayout);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
            return entries;
        MenuEntry root;
        reply.arguments().at(1).value<QDBusArgument>() >> root;
        for (const MenuEntry &child : qAsConst(root.children)) {
            const QVariantMap &p = child.properties;
            if (!p.value(QStringLiteral("visible"), true).toBool())
                continue;
            const QString label = p.value(QStringLiteral("label")).toString();
            entries.append(QJsonObject{
                {QStringLiteral("label"), label},
                {QStringLiteral("enabled"), p.value(QStringLiteral("enabled"), true).toBool()},
                {QStringLiteral("separator"), p.value(QStringLiteral("type")).toString() == QLatin1String("separator")},
            });
            menuIds.insert(label, child.id);
        }
        return entries;
    }

    QString service;
    QString path;
    QString pictureFolder;
    QString menuPath;
    bool menuSignalsConnected = false;
    QHash<QString, int> menuIds;
    QJsonObject shown;
    QTimer refresh;
};

class Watcher : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ RegisteredStatusNotifierItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)

public:
    explicit Watcher(const QString &pictureFolder)
        : pictureFolder(pictureFolder)
    {
        owners.setConnection(QDBusConnection::sessionBus());
        owners.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        connect(&owners, &QDBusServiceWatcher::serviceUnregistered, this, &Watcher::forget);
    }

    QStringList RegisteredStatusNotifierItems() const { return items.keys(); }
    bool IsStatusNotifierHostRegistered() const { return true; }
    int ProtocolVersion() const { return 0; }

    ItemView *anyItem() const { return items.isEmpty() ? nullptr : items.first(); }

public Q_SLOTS:
    // The argument is the item's service name, or its object path on the caller's connection.
    void RegisterStatusNotifierItem(const QString &serviceOrPath)
    {
        const bool isPath = serviceOrPath.startsWith(QLatin1Char('/'));
        const QString service = isPath ? message().service() : serviceOrPath;
        const QString path = isPath ? serviceOrPath : QStringLiteral("/StatusNotifierItem");
        delete items.take(service);
        // Reading the item waits for its process, which is still waiting for this reply.
        QTimer::singleShot(0, this, [this, service, path] {
            items.insert(service, new ItemView(service, path, pictureFolder, this));
            owners.addWatchedService(service);
            Q_EMIT StatusNotifierItemRegistered(service);
        });
    }

    void RegisterStatusNotifierHost(const QString &) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierItemUnregistered(const QString &service);
    void StatusNotifierHostRegistered();

private:
    void forget(const QString &service)
    {
        delete items.take(service);
        owners.removeWatchedService(service);
        print({{QStringLiteral("service"), service}}, QStringLiteral("itemGone"));
        Q_EMIT StatusNotifierItemUnregistered(service);
    }

    QString pictureFolder;
    QMap<QString, ItemView *> items;
    QDBusServiceWatcher owners;
};

class NotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    NotificationServer(const QStringList &capabilities, Watcher &watcher)
        : capabilities(capabilities)
        , watcher(watcher)
    {
    }

public Q_SLOTS:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout)
    {
        const uint id = replacesId ? replacesId : ++lastId;
        print({{QStringLiteral("id"), int(id)},
               {QStringLiteral("appName"), appName},
               {QStringLiteral("replacesId"), int(replacesId)},
               {QStringLiteral("appIcon"), appIcon},
               {QStringLiteral("summary"), summary},
               {QStringLiteral("body"), body},
               {QStringLiteral("actions"), QJsonArray::fromStringList(actions)},
               {QStringLiteral("hints"), QJsonArray::fromStringList(hints.keys())},
               {QStringLiteral("expireTimeout"), expireTimeout}},
              QStringLiteral("notification"));
        return id;
    }

    // Like a desktop shell that is both panel and notification server, the icon is read again
    // before the answer: a client that waits for the answer without serving its own bus is stuck.
    QStringList GetCapabilities()
    {
        if (ItemView *item = watcher.anyItem())
            item->readNow();
        return capabilities;
    }

    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion) const
    {
        vendor = QStringLiteral("ostrel tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake-panel");
    }

    void CloseNotification(uint) {}

private:
    QStringList capabilities;
    Watcher &watcher;
    uint lastId = 0;
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString pictureFolder = app.arguments().value(1, QDir::tempPath());
    QDBusConnection bus = QDBusConnection::sessionBus();

    Watcher watcher(pictureFolder);
    const QStringList capabilities = app.arguments().mid(2);
    NotificationServer notifications(capabilities.isEmpty() ? QStringList{QStringLiteral("body")} : capabilities, watcher);
    const auto exported = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals | QDBusConnection::ExportAllProperties;
    if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher, exported)
        || !bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications, exported)
        || !bus.registerService(WatcherService) || !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fprintf(stderr, "fake-panel: cannot own its names: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }

    readStdinLines(
        &app,
        [&](const QString &command) {
            ItemView *item = watcher.anyItem();
            bool done = false;
            if (item && command.startsWith(QLatin1String("click ")))
                done = item->clickMenuItem(command.mid(6));
            else if (item && command == QLatin1String("activate"))
                done = item->activate();
            print({{QStringLiteral("command"), command}, {QStringLiteral("ok"), done}}, QStringLiteral("done"));
        },
        [&] { app.quit(); });
    print({}, QStringLiteral("ready"));
    return app.exec();
}

#include "fakepanel.moc"
