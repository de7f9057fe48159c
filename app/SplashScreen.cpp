/*
 * Shows one frameless form in two roles: a startup splash that a timer closes, and an about box
 * that stays until the user closes it. The constructor lays out pictures and labels, starts the
 * timer and fills in the contact texts; ShowAboutBox then stops the timer and reveals the close
 * button. Every way of closing ends in done(), which asks FormClose what to do and then schedules
 * the form's deletion. Because the form frees itself, the functions here that show it hold it
 * through a QPointer.
 */
#include "app/SplashScreen.h"

#include <QCoreApplication>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>

#include "app/FormPlacement.h"
#include "app/WebLabel.h"
#include "app/core/MakerSettings.h"
#include "app/core/ProgramVersion.h"
#include "dicom/pictures/PlmJpgGr.h"
#include "dicom/view/UiGuard.h"
#include "dicom/view/qt/QtText.h"
#include "dicom/view/qt/QtTimer.h"
#include "platform/graphics/DCM32.h"
#include "platform/runtime/Streams.h"

namespace vistrel {

namespace {

// A QPointer turns null when its form is deleted, so SplashForm() does not return a dangling
// pointer.
QPointer<TSplashForm> g_splashForm;

// A resource that can't be opened gives an empty string, which ShowJpegPicture treats as no
// picture.
std::string ResourceBytes(const char* name) {
    QFile file(QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly)) return "";
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

QFont ArialFont(int points, bool bold = false) {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

void SetTextColor(QWidget& widget, const QColor& color) {
    QPalette p = widget.palette();
    p.setColor(QPalette::WindowText, color);
    widget.setPalette(p);
}

QLabel* NewLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    // Plain text keeps Qt from reading markup characters in a label's text as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The link labels as the splash has them: Arial 11, blue, underlined, transparent,
// the address as hint, no scheme prefix, Auto, http.
TWebLabel* NewLinkLabel(QWidget* parent, const char* name, int x, int y) {
    auto* label = new TWebLabel(parent);
    label->setObjectName(name);
    QFont font = ArialFont(11);
    font.setUnderline(true);
    label->setFont(font);
    SetTextColor(*label, QColor(0, 0, 255));
    label->SetTransparent(true);
    label->SetURLAsHint(true);
    label->SetShowPrefix(false);
    label->SetLabelType(TWebLabelType::Auto);
    label->SetLinkType(TWebLabelLinkType::http);
    label->move(x, y);
    return label;
}

} // namespace

TSplashPictures BuiltInSplashPictures() {
    return {ResourceBytes(":/splash/splash.jpg"), ResourceBytes(":/splash/logo.jpg"),
            ResourceBytes(":/splash/accreditation.jpg")};
}

// The bytes go through a memory stream, the JPEG decoder and a 32-bit bitmap into a QImage. On
// empty or undecodable input the label keeps what it had and the result is false.
bool ShowJpegPicture(QLabel& label, const std::string& jpegBytes) {
    if (jpegBytes.empty()) return false;
    QImage image;
    const bool decoded = GuardedSilent([&] {
        TMemoryStream stream;
        stream.Write(jpegBytes.data(), int64_t(jpegBytes.size()));
        // Writing leaves the stream at its end, so it is rewound before the decoder reads it.
        stream.Seek(0, TSeekOrigin::soBeginning);
        TJpegGraphic jpeg;
        jpeg.LoadFromStream(stream);
        TPlmBitmap32 bitmap;
        jpeg.AssignTo(bitmap);
        // This QImage constructor only wraps the bitmap's memory, four bytes a pixel. The bitmap
        // dies when the lambda ends, so copy() is needed to give the image its own pixels.
        image = QImage(reinterpret_cast<const uchar*>(bitmap.Bits()), bitmap.Width(), bitmap.Height(),
                       qsizetype(bitmap.Width()) * 4, QImage::Format_RGB32)
                    .copy();
    });
    if (!decoded || image.isNull()) return false;
    label.setPixmap(QPixmap::fromImage(image));
    return true;
}

TSplashForm::TSplashForm(QWidget* owner, const TContactRecord& contact, const TSplashPictures& pictures)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      SplashImg(NewLabel(this, "SplashImg")),
      Bevel1(new QFrame(this)),
      VersionLabel(NewLabel(this, "VersionLabel")),
      AuthorInfo(NewLabel(this, "AuthorInfo")),
      webURL(NewLinkLabel(this, "webURL", 16, 48)),
      webMail(NewLinkLabel(this, "webMail", 16, 70)),
      Image1(NewLabel(this, "Image1")),
      imgQuelby(NewLabel(this, "imgQuelby")),
      Label1(NewLabel(this, "Label1")),
      Label2(NewLabel(this, "Label2")),
      btnFechar(new QPushButton(UiTextToQString("&Fechar"), this)),
      Copyright(std::make_unique<TCopyright>(contact)),
      owner_(owner) {
    setObjectName("SplashForm");
    setWindowTitle(UiTextToQString("Splash..."));
    setFixedSize(FormWidth, FormHeight);
    setFont(ArialFont(8));

    SplashImg->setGeometry(0, 0, FormWidth, FormHeight);
    SplashImg->setScaledContents(true);
    ShowJpegPicture(*SplashImg, pictures.Background);
    Bevel1->setObjectName("Bevel1");
    Bevel1->setGeometry(0, 0, FormWidth, FormHeight);
    Bevel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Bevel1->setLineWidth(1);
    // The frame covers the whole form, so mouse events must pass through it to reach the links and
    // the button.
    Bevel1->setAttribute(Qt::WA_TransparentForMouseEvents);

    AuthorInfo->setGeometry(12, 10, FormWidth - 24, 30);
    AuthorInfo->setFont(ArialFont(11, true));
    AuthorInfo->setWordWrap(true);
    AuthorInfo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    AuthorInfo->setIndent(6);
    // A label does not paint its own background by default; without this the white set in the
    // palette below would not show.
    AuthorInfo->setAutoFillBackground(true);
    QPalette white = AuthorInfo->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    AuthorInfo->setPalette(white);

    Image1->setGeometry(28, 113, 96, 96);
    ShowJpegPicture(*Image1, pictures.ProductLogo);
    Label1->setGeometry(134, 126, 190, 68);
    Label1->setFont(ArialFont(40, true));
    SetTextColor(*Label1, QColor(0x0F, 0x5C, 0x7A));
    Label1->setText(UiTextToQString(ProductMark));
    imgQuelby->setGeometry(437, 260, 120, 56);
    ShowJpegPicture(*imgQuelby, pictures.AccreditationLogo);

    Label2->setGeometry(12, 282, 330, 16);
    Label2->setFont(ArialFont(8));
    SetTextColor(*Label2, Qt::black);
    Label2->setText(UiTextToQString(LegalNotice));
    VersionLabel->setGeometry(12, 300, 330, 18);
    VersionLabel->setFont(ArialFont(9, true));
    SetTextColor(*VersionLabel, Qt::black);
    VersionLabel->setText(UiTextToQString("Versão: " + ProgramFileVersion()));

    btnFechar->setObjectName("btnFechar");
    btnFechar->setGeometry(350, 286, 75, 25);
    btnFechar->setVisible(false);
    connect(btnFechar, &QPushButton::clicked, this, [this] { done(mrOk); });

    Timer1.SetInterval(TimerInterval);
    // The timer is enabled for every form, the about box included, so a caller that wants the form
    // to stay must disable it before events run.
    Timer1.SetEnabled(true);
    Timer1.OnTimer = [this](TObject* sender) { Timer1Timer(sender); };
    timerBinding_ = std::make_unique<TQtTimerBinding>(Timer1);

    Place();
    Guarded([this] { FormCreate(this); });
}

TSplashForm::~TSplashForm() {
    // The binding was made on Timer1, so it is dropped before the members are destroyed.
    timerBinding_.reset();
    // An about box is the same class, so the global is cleared only by the form it points to.
    if (g_splashForm == this) g_splashForm = nullptr;
}

int TSplashForm::ExecDialog() {
    Place();
    // While this flag is set, done() records the wish to be freed instead of scheduling it, and
    // the deletion is scheduled below after exec() has returned.
    inExec_ = true;
    const int result = exec();
    inExec_ = false;
    if (freePending_) deleteLater();
    return result;
}

void TSplashForm::Place() {
    if (owner_) {
        QWidget* window = owner_->window();
        // The form's own half size is taken off the centre of the owner's top-level window, which
        // gives the top left corner that move() expects.
        move(window->frameGeometry().center() - rect().center());
    } else {
        CenterOnScreen(*this);
    }
}

void TSplashForm::Close() { done(mrCancel); }

// The timer, Escape and the close button all arrive here. FormClose may change the action: caNone
// would keep the form open, while the caFree it sets now hides the form and frees it.
void TSplashForm::done(int result) {
    TCloseAction action = caHide;
    Guarded([&] { FormClose(this, action); });
    if (action == caNone) return;
    ModalResult = result;
    QDialog::done(result);
    // freed once the current event has run; a modal loop ends first
    if (action == caFree) {
        if (inExec_)
            freePending_ = true;
        else
            deleteLater();
    }
}

void TSplashForm::reject() { done(mrCancel); }

bool TSplashForm::event(QEvent* e) {
    // The event still goes on to QDialog, so Qt's own activation handling is kept.
    if (e->type() == QEvent::WindowActivate) Guarded([this] { FormActivate(this); });
    return QDialog::event(e);
}

void TSplashForm::FormCreate(TObject*) {
    AuthorInfo->setText(UiTextToQString(Copyright->CompanyName));
    webURL->SetCaption("URL: " + Copyright->WebAddress);
    webURL->SetURL(Copyright->WebAddress);
    webMail->SetCaption("Email: " + Copyright->EMail);
    webMail->SetURL(Copyright->EMail);
}

void TSplashForm::Timer1Timer(TObject*) {
    // Switched off first, so that no further tick tries to close the form again.
    Timer1.SetEnabled(false);
    Close();
}

void TSplashForm::FormActivate(TObject*) {}

void TSplashForm::FormClose(TObject*, TCloseAction& action) { action = caFree; }

TSplashForm* SplashForm() { return g_splashForm.data(); }

void RunStartupSplash() {
    // No parent: it belongs to the application until it frees itself.
    QPointer<TSplashForm> splash(new TSplashForm(nullptr));
    // Set before the modal call, so that SplashForm() finds the form while it is on screen.
    g_splashForm = splash;
    Ui().ShowModal(*splash);
    // Events run during the modal call may already have deleted the form. If not, its pending
    // deletion is carried out below at once, without waiting for an event loop to get to it.
    if (!splash) return;
    splash->update();
    // the deferred free of its close, before the main window is made
    QCoreApplication::sendPostedEvents(splash, QEvent::DeferredDelete);
}

int ShowAboutBox(QWidget* owner) {
    QPointer<TSplashForm> about(new TSplashForm(owner));
    // Both changes come after construction and before the modal call, so the timer has had no
    // chance to close the box. The button then ends it with mrOk, and Escape with mrCancel.
    about->Timer1.SetEnabled(false);
    about->btnFechar->setVisible(true);
    return Ui().ShowModal(*about);
}

} // namespace vistrel
