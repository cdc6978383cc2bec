<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="kk_KZ">
<context>
    <name>QObject</name>
    <message>
        <source>Ostrel</source>
        <translation>Ulmar Kiru</translation>
    </message>
    <message>
        <source>Ostrel login</source>
        <translation>Ulmar Kiru: жүйеге кіру</translation>
    </message>
    <message>
        <source>Ostrel settings</source>
        <translation>Ulmar баптаулары</translation>
    </message>
    <message>
        <source>Ostrel statistics</source>
        <translation>Ulmar Kiru статистикасы</translation>
    </message>
    <message>
        <source>Ostrel is already running</source>
        <translation>Ulmar Kiru бағдарламасы әлдеқашан іске қосылған</translation>
    </message>
    <message>
        <source>Ostrel warning</source>
        <translation>Ulmar Kiru ескертуі</translation>
    </message>
    <message>
        <source>ostrel</source>
        <translation>ulmar</translation>
    </message>
    <message>
        <source>I couldn't detect any system tray on this system.</source>
        <translation>Бұл жүйеде хабарландыру аймағы (жүйелік науа) табылмады.</translation>
    </message>
    <message>
        <source>Usage:</source>
        <translation>Қолданылуы:</translation>
    </message>
    <message>
        <source>  ostrel.exe [parameters]</source>
        <translation>  ulmar.exe [параметрлер]</translation>
    </message>
    <message>
        <source>Parameters:</source>
        <translation>Параметрлер:</translation>
    </message>
    <message>
        <source>show the version and exit</source>
        <translation>нұсқасын көрсетіп, шығу</translation>
    </message>
    <message>
        <source>show this help</source>
        <translation>осы анықтаманы көрсету</translation>
    </message>
    <message>
        <source>prevent application close on PC blocking</source>
        <translation>компьютер құлыпталғанда бағдарламаны жаппау</translation>
    </message>
    <message>
        <source>log level: NONE, INFO, DEBUG</source>
        <translation>журналдау деңгейі: NONE, INFO, DEBUG</translation>
    </message>
    <message>
        <source>connection monitoring delay in msec</source>
        <translation>қосылыстарды бақылау аралығы, мс</translation>
    </message>
    <message>
        <source>do not send connections information</source>
        <translation>қосылыстар туралы мәліметтерді жібермеу</translation>
    </message>
    <message>
        <source>do not save credentials</source>
        <translation>тіркелгі деректерін сақтамау</translation>
    </message>
    <message>
        <source>disable login/password authorization</source>
        <translation>логин мен құпиясөз арқылы авторизацияны өшіру</translation>
    </message>
    <message>
        <source>disable domain authorization</source>
        <translation>домендік авторизацияны өшіру</translation>
    </message>
    <message>
        <source>disable ip address authorization</source>
        <translation>IP мекенжайы арқылы авторизацияны өшіру</translation>
    </message>
    <message>
        <source>disable new version notifications</source>
        <translation>жаңа нұсқа туралы хабарландыруларды өшіру</translation>
    </message>
    <message>
        <source>disable 'Disconnect' menu item</source>
        <translation>«Ажырату» мәзір тармағын жасыру</translation>
    </message>
    <message>
        <source>disable 'Quit' menu item</source>
        <translation>«Шығу» мәзір тармағын жасыру</translation>
    </message>
    <message>
        <source>connect to specified server</source>
        <translation>көрсетілген серверге қосылу</translation>
    </message>
    <message>
        <source>Can't create logs folder %1 (%2). Logging into file is disabled</source>
        <translation>Журнал қалтасын жасау мүмкін болмады: %1 (%2). Журналды файлға жазу өшірілді</translation>
    </message>
    <message>
        <source>Can't assign log file %1 (%2). Logging into file is disabled</source>
        <translation>Журнал файлын ашу мүмкін болмады: %1 (%2). Журналды файлға жазу өшірілді</translation>
    </message>
    <message>
        <source>The settings in %1 are not used because another user owns them or may change them. The client runs with its default settings and keeps no log files</source>
        <translation>%1 ішіндегі баптаулар қолданылмайды, себебі олар басқа пайдаланушыға тиесілі немесе басқа пайдаланушы оларды өзгерте алады. Клиент әдепкі баптаулармен жұмыс істейді және журнал файлдарын жүргізбейді</translation>
    </message>
</context>
<context>
    <name>SystemTray</name>
    <message>
        <source>Close</source>
        <translation>Жабу</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Қосылу</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Ажырату</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Кіру</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Шығу</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Баптаулар</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Күйі</translation>
    </message>
    <message>
        <source>%1 — not connected</source>
        <translation>%1 — қосылмаған</translation>
    </message>
    <message>
        <source>%1 — not connected to %2</source>
        <translation>%1 — %2 серверіне қосылмаған</translation>
    </message>
    <message>
        <source>%1 — connected to %2, not logged in</source>
        <translation>%1 — %2 серверіне қосылған, кіру орындалмаған</translation>
    </message>
    <message>
        <source>%1 — logged in to %2</source>
        <translation>%1 — %2 серверіне кіру орындалды</translation>
    </message>
</context>
<context>
    <name>Ostrel</name>
    <message>
        <source>The password could not be remembered: the system's keyring is not available or is locked. &quot;Remember me&quot; has been switched off.</source>
        <translation>Құпиясөзді есте сақтау мүмкін болмады: жүйелік құпиясөз қоймасы қолжетімсіз немесе құлыпталған. «Мені есте сақтау» өшірілді.</translation>
    </message>
    <message>
        <source>All auth has failed</source>
        <translation>Авторизация сәтсіз аяқталды</translation>
    </message>
    <message>
        <source>Connect from this user is already exists</source>
        <translation>Бұл пайдаланушы басқа компьютерден қосылып тұр</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Қосылды</translation>
    </message>
    <message>
        <source>Connected to: </source>
        <translation>Қосылды: </translation>
    </message>
    <message>
        <source>Connecting to: </source>
        <translation>Қосылуда: </translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Ажыратылды</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Қате</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Ескерту</translation>
    </message>
    <message>
        <source>server: </source>
        <translation>Сервер: </translation>
    </message>
    <message>
        <source>wrong password</source>
        <translation>Құпиясөз қате</translation>
    </message>
    <message>
        <source>New version</source>
        <translation>Жаңа нұсқа</translation>
    </message>
    <message>
        <source>Version %1 is available: ask your administrator</source>
        <translation>%1 нұсқасы қолжетімді: әкімшіге хабарласыңыз</translation>
    </message>
</context>
<context>
    <name>downloadDialog</name>
    <message>
        <source>Downloading</source>
        <translation>Жаңарту жүктелуде</translation>
    </message>
</context>
<context>
    <name>loginDialog</name>
    <message>
        <source>Brontal</source>
        <translation>Ulmar</translation>
    </message>
    <message>
        <source>Internet</source>
        <translation>Kiru</translation>
    </message>
    <message>
        <source>Gateway</source>
        <translation>Шлюзі</translation>
    </message>
    <message>
        <source>Remember me</source>
        <translation>Мені есте сақтау</translation>
    </message>
    <message>
        <source>login</source>
        <translation>логин</translation>
    </message>
    <message>
        <source>password</source>
        <translation>құпиясөз</translation>
    </message>
</context>
<context>
    <name>settingsDialog</name>
    <message>
        <source>Apply</source>
        <translation>Қолдану</translation>
    </message>
    <message>
        <source>Auth by IP</source>
        <translation>IP арқылы
авторизация</translation>
    </message>
    <message>
        <source>Auth by domain</source>
        <translation>Домен арқылы
авторизация</translation>
    </message>
    <message>
        <source>Auth by login</source>
        <translation>Логин арқылы
авторизация</translation>
    </message>
    <message>
        <source>Changes will be applied on restart</source>
        <translation>Өзгерістер бағдарламаны қайта іске қосқаннан кейін күшіне енеді</translation>
    </message>
    <message>
        <source>Close on block</source>
        <translation>Құлыпталғанда
жабу</translation>
    </message>
    <message>
        <source>Connect to</source>
        <translation>Сервер</translation>
    </message>
    <message>
        <source>Max reconnects</source>
        <translation>Қайта қосылу
шегі</translation>
    </message>
    <message>
        <source>Save logs</source>
        <translation>Журнал жүргізу</translation>
    </message>
    <message>
        <source>Greyed settings are set by your administrator</source>
        <translation>Сұр баптауларды әкімші орнатқан</translation>
    </message>
</context>
<context>
    <name>statisticDialog</name>
    <message>
        <source>Day upload: %1</source>
        <translation>Күндік жіберілгені: %1</translation>
    </message>
    <message>
        <source>Day download: %1</source>
        <translation>Күндік қабылданғаны: %1</translation>
    </message>
    <message>
        <source>Week upload: %1</source>
        <translation>Апталық жіберілгені: %1</translation>
    </message>
    <message>
        <source>Week download: %1</source>
        <translation>Апталық қабылданғаны: %1</translation>
    </message>
    <message>
        <source>Month upload: %1</source>
        <translation>Айлық жіберілгені: %1</translation>
    </message>
    <message>
        <source>Month download: %1</source>
        <translation>Айлық қабылданғаны: %1</translation>
    </message>
    <message>
        <source>Day quota</source>
        <translation>Күндік
квота</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Ажыратылды</translation>
    </message>
    <message>
        <source>Month quota</source>
        <translation>Айлық
квота</translation>
    </message>
    <message>
        <source>Week quota</source>
        <translation>Апталық
квота</translation>
    </message>
</context>
</TS>
