<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>QObject</name>
    <message>
        <source>Ostrel</source>
        <translation>Ostrel</translation>
    </message>
    <message>
        <source>Ostrel login</source>
        <translation>Вход в Ostrel</translation>
    </message>
    <message>
        <source>Ostrel settings</source>
        <translation>Настройки Ostrel</translation>
    </message>
    <message>
        <source>Ostrel statistics</source>
        <translation>Статистика Ostrel</translation>
    </message>
    <message>
        <source>Ostrel is already running</source>
        <translation>Ostrel уже запущен</translation>
    </message>
    <message>
        <source>Ostrel warning</source>
        <translation>Предупреждение Ostrel</translation>
    </message>
    <message>
        <source>ostrel</source>
        <translation>ostrel</translation>
    </message>
    <message>
        <source>I couldn't detect any system tray on this system.</source>
        <translation>В этой системе не найдена область уведомлений (системный трей).</translation>
    </message>
    <message>
        <source>Usage:</source>
        <translation>Использование:</translation>
    </message>
    <message>
        <source>  ostrel.exe [parameters]</source>
        <translation>ostrel [parameters]</translation>
    </message>
    <message>
        <source>Parameters:</source>
        <translation>Параметры:</translation>
    </message>
    <message>
        <source>show the version and exit</source>
        <translation>показать версию и выйти</translation>
    </message>
    <message>
        <source>show this help</source>
        <translation>показать эту справку</translation>
    </message>
    <message>
        <source>prevent application close on PC blocking</source>
        <translation>не закрывать программу при блокировке компьютера</translation>
    </message>
    <message>
        <source>log level: NONE, INFO, DEBUG</source>
        <translation>уровень журналирования: NONE, INFO, DEBUG</translation>
    </message>
    <message>
        <source>connection monitoring delay in msec</source>
        <translation>интервал мониторинга соединений, мс</translation>
    </message>
    <message>
        <source>do not send connections information</source>
        <translation>не отправлять сведения о соединениях</translation>
    </message>
    <message>
        <source>do not save credentials</source>
        <translation>не сохранять учётные данные</translation>
    </message>
    <message>
        <source>disable login/password authorization</source>
        <translation>отключить авторизацию по логину и паролю</translation>
    </message>
    <message>
        <source>disable domain authorization</source>
        <translation>отключить доменную авторизацию</translation>
    </message>
    <message>
        <source>disable ip address authorization</source>
        <translation>отключить авторизацию по IP-адресу</translation>
    </message>
    <message>
        <source>disable new version notifications</source>
        <translation>отключить уведомления о новой версии</translation>
    </message>
    <message>
        <source>disable 'Disconnect' menu item</source>
        <translation>убрать пункт меню «Отключиться»</translation>
    </message>
    <message>
        <source>disable 'Quit' menu item</source>
        <translation>убрать пункт меню «Выход»</translation>
    </message>
    <message>
        <source>connect to specified server</source>
        <translation>подключиться к указанному серверу</translation>
    </message>
    <message>
        <source>Can't create logs folder %1 (%2). Logging into file is disabled</source>
        <translation>Не удалось создать папку журналов %1 (%2). Запись журнала в файл отключена</translation>
    </message>
    <message>
        <source>Can't assign log file %1 (%2). Logging into file is disabled</source>
        <translation>Не удалось открыть файл журнала %1 (%2). Запись журнала в файл отключена</translation>
    </message>
    <message>
        <source>The settings in %1 are not used because another user owns them or may change them. The client runs with its default settings and keeps no log files</source>
        <translation>Настройки в %1 не используются, потому что они принадлежат другому пользователю или другой пользователь может их изменить. Клиент работает с настройками по умолчанию и не ведёт файлы журнала</translation>
    </message>
</context>
<context>
    <name>SystemTray</name>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Подключиться</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Отключиться</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Авторизация</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Выход</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Статус</translation>
    </message>
    <message>
        <source>%1 — not connected</source>
        <translation>%1 — нет подключения</translation>
    </message>
    <message>
        <source>%1 — not connected to %2</source>
        <translation>%1 — нет подключения к %2</translation>
    </message>
    <message>
        <source>%1 — connected to %2, not logged in</source>
        <translation>%1 — подключено к %2, вход не выполнен</translation>
    </message>
    <message>
        <source>%1 — logged in to %2</source>
        <translation>%1 — выполнен вход на %2</translation>
    </message>
</context>
<context>
    <name>Ostrel</name>
    <message>
        <source>The password could not be remembered: the system's keyring is not available or is locked. &quot;Remember me&quot; has been switched off.</source>
        <translation>Не удалось запомнить пароль: системное хранилище паролей недоступно или заблокировано. «Запомнить меня» выключено.</translation>
    </message>
    <message>
        <source>All auth has failed</source>
        <translation>Авторизоваться не удалось</translation>
    </message>
    <message>
        <source>Connect from this user is already exists</source>
        <translation>Этот пользователь уже подключён</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Подключено</translation>
    </message>
    <message>
        <source>Connected to: </source>
        <translation>Подключено к </translation>
    </message>
    <message>
        <source>Connecting to: </source>
        <translation>Подключение к </translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Отключено</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Предупреждение</translation>
    </message>
    <message>
        <source>server: </source>
        <translation>Сервер: </translation>
    </message>
    <message>
        <source>wrong password</source>
        <translation>Неверный пароль</translation>
    </message>
    <message>
        <source>New version</source>
        <translation>Новая версия</translation>
    </message>
    <message>
        <source>Version %1 is available: ask your administrator</source>
        <translation>Доступна версия %1: обратитесь к администратору</translation>
    </message>
</context>
<context>
    <name>downloadDialog</name>
    <message>
        <source>Downloading</source>
        <translation>Загрузка обновления</translation>
    </message>
</context>
<context>
    <name>loginDialog</name>
    <message>
        <source>Brontal</source>
        <translation>Brontal</translation>
    </message>
    <message>
        <source>Internet</source>
        <translation>Интернет-</translation>
    </message>
    <message>
        <source>Gateway</source>
        <translation>шлюз</translation>
    </message>
    <message>
        <source>Remember me</source>
        <translation>Запомнить меня</translation>
    </message>
    <message>
        <source>login</source>
        <translation>логин</translation>
    </message>
    <message>
        <source>password</source>
        <translation>пароль</translation>
    </message>
</context>
<context>
    <name>settingsDialog</name>
    <message>
        <source>Apply</source>
        <translation>Применить</translation>
    </message>
    <message>
        <source>Auth by IP</source>
        <translation>Авторизация по IP</translation>
    </message>
    <message>
        <source>Auth by domain</source>
        <translation>Авторизация
по домену</translation>
    </message>
    <message>
        <source>Auth by login</source>
        <translation>Авторизация
по логину</translation>
    </message>
    <message>
        <source>Changes will be applied on restart</source>
        <translation>Изменения вступят в силу после перезапуска</translation>
    </message>
    <message>
        <source>Close on block</source>
        <translation>Закрывать
при блокировке</translation>
    </message>
    <message>
        <source>Connect to</source>
        <translation>Сервер</translation>
    </message>
    <message>
        <source>Max reconnects</source>
        <translation>Макс. число
переподключений</translation>
    </message>
    <message>
        <source>Save logs</source>
        <translation>Вести журнал</translation>
    </message>
    <message>
        <source>Greyed settings are set by your administrator</source>
        <translation>Серые настройки задал администратор</translation>
    </message>
</context>
<context>
    <name>statisticDialog</name>
    <message>
        <source>Day upload: %1</source>
        <translation>Отправлено за день: %1</translation>
    </message>
    <message>
        <source>Day download: %1</source>
        <translation>Получено за день: %1</translation>
    </message>
    <message>
        <source>Week upload: %1</source>
        <translation>Отправлено за неделю: %1</translation>
    </message>
    <message>
        <source>Week download: %1</source>
        <translation>Получено за неделю: %1</translation>
    </message>
    <message>
        <source>Month upload: %1</source>
        <translation>Отправлено за месяц: %1</translation>
    </message>
    <message>
        <source>Month download: %1</source>
        <translation>Получено за месяц: %1</translation>
    </message>
    <message>
        <source>Day quota</source>
        <translation>Дневная
квота</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Отключено</translation>
    </message>
    <message>
        <source>Month quota</source>
        <translation>Месячная
квота</translation>
    </message>
    <message>
        <source>Week quota</source>
        <translation>Недельная
квота</translation>
    </message>
</context>
</TS>
