/*
 * Tests the slider configuration dialog by driving it as a user would. The dialog is run modally,
 * and a WhenShown callback types into its three line edits while it is open. The callback then
 * closes it with OK, Cancel, Return, Escape or the window's close. The tests check the dialog's
 * result code and each sliderConfigUpdated emission, which a QSignalSpy records. Data rows give
 * the typed texts and the way of closing. Other tests check the form's title, size, labels and
 * buttons, and how setValues writes numbers into the fields.
 */
#include "SliderConfigDialog.h"

#include "WidgetTestSupport.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

// Object names of the minimum, maximum and tick interval edits, in that order. runAndType types
// typed[i] into FIELDS[i], so at most three texts can be typed.
const char* const FIELDS[] = {"minValue", "maxValue", "tickIntervalValue"};

QLineEdit* field(QWidget* dialog, const char* name)
{
    return dialog->findChild<QLineEdit*>(QLatin1String(name));
}

QStringList fieldTexts(QWidget* dialog)
{
    QStringList texts;
    for (const char* name : FIELDS)
        texts << field(dialog, name)->text();
    return texts;
}

// The reported configurations, each number written exactly.
QStringList reported(const QSignalSpy& spy)
{
    QStringList reports;
    for (const QList<QVariant>& arguments : spy) {
        QStringList numbers;
        for (const QVariant& argument : arguments)
            numbers << QString::number(double(argument.toFloat()), 'g', 9);
        reports << numbers.join(QLatin1Char(' '));
    }
    return reports;
}

} // namespace

class SliderConfigDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void form();
    void setValuesFormatsNumbers();
    void accepting_data();
    void accepting();
    void rejecting_data();
    void rejecting();

private:
    // Runs the dialog modally; while it is open, types one text into each field and closes it
    // with the key or the button named by how.
    void runAndType(SliderConfigDialog& dialog, const QStringList& typed, const QString& how);
};

void SliderConfigDialogTest::runAndType(SliderConfigDialog& dialog, const QStringList& typed,
                                        const QString& how)
{
    // The watcher is set up before exec(), because exec() blocks in its own event loop. The
    // callback then runs from that loop once the dialog is the active modal widget.
    WhenShown open(QApplication::activeModalWidget, [&](QWidget* window) {
        for (int i = 0; i < typed.size(); ++i)
            typeInto(field(window, FIELDS[i]), typed[i]);
        auto* box = window->findChild<QDialogButtonBox*>();
        if (how == QLatin1String("OK"))
            QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
        else if (how == QLatin1String("Cancel"))
            QTest::mouseClick(box->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        else if (how == QLatin1String("Return"))
            QTest::keyClick(field(window, FIELDS[typed.size() - 1]), Qt::Key_Return);
        else if (how == QLatin1String("Escape"))
            QTest::keyClick(field(window, FIELDS[typed.size() - 1]), Qt::Key_Escape);
        else
            window->close();
    });
    dialog.exec();
    // False means the dialog never became the active modal widget before the timeout, and
    // WhenShown closed it without typing.
    QVERIFY(open.handled());
}

void SliderConfigDialogTest::form()
{
    SliderConfigDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Slider Configuration"));
    QCOMPARE(dialog.size(), QSize(400, 172));
    QStringList labels;
    for (const char* name : {"minValueLabel", "maxValueLabel", "tickIntLabel"})
        labels << dialog.findChild<QLabel*>(QLatin1String(name))->text();
    QCOMPARE(labels, (QStringList{"Minimum Value", "Maximum Value", "Tick Interval"}));
    auto* box = dialog.findChild<QDialogButtonBox*>();
    QCOMPARE(box->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
}

void SliderConfigDialogTest::setValuesFormatsNumbers()
{
    SliderConfigDialog dialog;
    dialog.setValues(0.0f, 10.0f, 0.1f);
    QCOMPARE(fieldTexts(&dialog), (QStringList{"0", "10", "0.1"}));
    // The expected texts show the 'g' style with six significant digits: 1234567 becomes
    // "1.23457e+06".
    dialog.setValues(9.80665f, 1234567.0f, -0.000123457f);
    QCOMPARE(fieldTexts(&dialog), (QStringList{"9.80665", "1.23457e+06", "-0.000123457"}));
}

void SliderConfigDialogTest::accepting_data()
{
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("report");

    QTest::newRow("OK") << QStringList{"2", "5", "0.5"} << "OK" << "2 5 0.5";
    QTest::newRow("Return in a field") << QStringList{"2", "5", "0.5"} << "Return" << "2 5 0.5";
    // A minimum above the maximum and a negative tick are expected to be reported unchanged, not
    // reordered or refused.
    QTest::newRow("minimum above maximum") << QStringList{"5", "2", "-1"} << "OK" << "5 2 -1";
    // Texts that do not parse are each expected to report 0. Here the comma in "1,5" is not taken
    // as a decimal point.
    QTest::newRow("not numbers") << QStringList{"abc", "", "1,5"} << "OK" << "0 0 0";
    QTest::newRow("non-finite") << QStringList{"inf", "-inf", "nan"} << "OK" << "0 0 0";
    // Magnitudes too large for a float, and 1e-50, which is too small for one, are each expected
    // to report 0.
    QTest::newRow("beyond float") << QStringList{"-1e39", "1e39", "1e-50"} << "OK" << "0 0 0";
    // Values outside the int range still pass through, so the report is "-10000000 10000000
    // 1e+09".
    QTest::newRow("beyond the int range") << QStringList{"-1e7", "1e7", "1e9"} << "OK"
                                          << "-10000000 10000000 1e+09";
}

void SliderConfigDialogTest::accepting()
{
    QFETCH(QStringList, typed);
    QFETCH(QString, how);
    QFETCH(QString, report);

    SliderConfigDialog dialog;
    // The spy is attached only after setValues, so it counts only what the modal run emits.
    dialog.setValues(0.0f, 10.0f, 0.1f);
    QSignalSpy spy(&dialog, &SliderConfigDialog::sliderConfigUpdated);
    runAndType(dialog, typed, how);

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // An accepted run must produce exactly one emission, matching the row's report.
    QCOMPARE(reported(spy), QStringList{report});
}

void SliderConfigDialogTest::rejecting_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel") << "Cancel";
    QTest::newRow("Escape") << "Escape";
    QTest::newRow("closing the window") << "Close";
}

void SliderConfigDialogTest::rejecting()
{
    QFETCH(QString, how);

    SliderConfigDialog dialog;
    dialog.setValues(0.0f, 10.0f, 0.1f);
    QSignalSpy spy(&dialog, &SliderConfigDialog::sliderConfigUpdated);
    runAndType(dialog, {"2", "5", "0.5"}, how);

    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // A rejected run must emit nothing, even though all three fields were typed into.
    QCOMPARE(spy.count(), 0);
    // Opened again, the dialog still shows what was typed.
    QCOMPARE(fieldTexts(&dialog), (QStringList{"2", "5", "0.5"}));
}

QTEST_MAIN(SliderConfigDialogTest)
#include "SliderConfigDialogTest.moc"
