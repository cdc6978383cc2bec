#pragma once

#include <QObject>
#include <QQuickView>
#include <QVariant>
#include <QVector>
#include <memory>

// A QQuickView that hides on a close request, so closing a dialog never ends the program, and
// that gives back what it drew with while hidden.
class OstrelQuickView : public QQuickView
{
public:
    OstrelQuickView();

protected:
    bool event(QEvent *e) override;
};

// Base of the QML dialogs: one scene in a fixed-size window centred on the work area. The scene
// is built the first time it is needed (shown, or one of its items looked up) and kept until the
// dialog is deleted; values given before that are kept here and written into it when it is built.
class Dialog : public QObject
{
    Q_OBJECT

public:
    explicit Dialog(const QString &qmlUrl, QObject *parent = nullptr);
    ~Dialog() override;

    void show();
    void hide();
    // Builds the scene when it is not built yet.
    QObject *findItem(const QString &objectName);
    bool isBuilt() const { return view != nullptr; }

protected:
    void setTitle(const QString &title);
    // Connects a signal that the scene's root declares (normalized signature) to a signal or slot
    // of this dialog, once the scene is built and the kept values are in.
    void relayRootSignal(const char *rootSignal, const char *method);
    // A property of the item with this object name, or of the root item for an empty name. Before
    // the scene is built a value is kept, and read back from here; reading one never given builds it.
    void setItemValue(const QString &objectName, const char *property, const QVariant &value);
    QVariant itemValue(const QString &objectName, const char *property);

    // Null until the scene is built.
    std::unique_ptr<OstrelQuickView> view;

private:
    struct KeptValue
    {
        QString objectName;
        QByteArray property;
        QVariant value;
    };
    struct Relay
    {
        const char *rootSignal;
        const char *method;
    };

    void build();
    QObject *descendant(const QString &objectName) const;
    QObject *builtItem(const QString &objectName) const;
    int keptIndex(const QString &objectName, const char *property) const;

    QString qmlUrl;
    QString title;
    QVector<Relay> relays;
    QVector<KeptValue> keptValues;
    QObject *rootItem = nullptr;
};
