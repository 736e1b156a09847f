// SPDX-License-Identifier: MIT
// A small window with one text field for the end-to-end tests: every change of the field's text
// is printed on its own line, so a test reads back exactly what the keyboard typed.
#include <QApplication>
#include <QLineEdit>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLineEdit field;
    field.setWindowTitle("keyloom-text-window");
    field.setGeometry(700, 400, 300, 60);
    QObject::connect(&field, &QLineEdit::textChanged, [](const QString& text) {
        std::printf("%s\n", text.toUtf8().constData());
        std::fflush(stdout);
    });
    field.show();
    field.activateWindow();
    field.setFocus();
    return QApplication::exec();
}
