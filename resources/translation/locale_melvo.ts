<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>QObject</name>
    <message>
        <source>Ostrel</source>
        <translation>Melvo Access</translation>
    </message>
    <message>
        <source>Ostrel login</source>
        <translation>Melvo Access login</translation>
    </message>
    <message>
        <source>Ostrel settings</source>
        <translation>Melvo Access settings</translation>
    </message>
    <message>
        <source>Ostrel statistics</source>
        <translation>Melvo Access statistics</translation>
    </message>
    <message>
        <source>Ostrel is already running</source>
        <translation>Melvo Access is already running</translation>
    </message>
    <message>
        <source>Ostrel warning</source>
        <translation>Melvo Access warning</translation>
    </message>
    <message>
        <source>ostrel</source>
        <translation>melvo</translation>
    </message>
    <message>
        <source>  ostrel.exe [parameters]</source>
        <translation>  melvo.exe [parameters]</translation>
    </message>
</context>
<context>
    <name>loginDialog</name>
    <message>
        <source>Brontal</source>
        <translation>Melvo</translation>
    </message>
    <message>
        <source>Internet</source>
        <translation>Access</translation>
    </message>
</context>
</TS>
