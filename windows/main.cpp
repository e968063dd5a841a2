// ORVEK Link: the program entry. No command-line arguments and no environment variables are
// read; the settings file in the current directory is the only configuration.
#include <QApplication>

#include "windows/app.h"

int main(int argc, char* argv[]) {
    // The windows scale themselves to the screen's density; one pixel in the code must be one
    // device pixel, so the toolkit's own scaling is off before the application exists.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication application(argc, argv);
    Start_Program();
    const int result = QApplication::exec();
    Destroy_Windows();
    return result;
}
