#pragma once
// The message window: the program's only message box. Not modal and always on top; a later
// message replaces the text. A folder dropped on it becomes the mapped folder.

#include <QStringList>
#include <QWidget>

#include "windows/art.h"
#include "windows/picture.h"
#include "windows/picture_button.h"

class QLabel;

// Shows the text in the message window; when the window was hidden it is centred over the main
// window first. Returns at once. UI thread only.
void Show_Message(const QString& text);

class TfrmMessage : public QWidget {
    Q_OBJECT
  public:
    explicit TfrmMessage(QWidget* parent = nullptr);
    ~TfrmMessage() override;

    const int Ppi;

    Picture* Img_Message_Window = nullptr;
    QLabel* lbl_Message = nullptr;
    Picture_Button* Img_Button_OK = nullptr;
    Picture_Strip ImageList_OK_Button;

    void FormCreate();
    void FormShow();
    void Img_Button_OKClick();
    void FormDropFiles(const QStringList& FileNames);

  protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};
