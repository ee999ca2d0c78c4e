/*
 * Supplies the window's look: one shared palette, a style sheet with that palette's colours filled
 * into its placeholders, and icons drawn from SVG resources when the build has SVG support.
 * WindowIcon registers the compiled-in resources on its first call, then wraps each icon file in
 * an engine that renders at the requested size and pixel ratio. Without SVG support, or when the
 * file cannot be read as SVG, it returns a null icon.
 */
#include "WindowStyle.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

#ifdef FOLIVEX_HAVE_SVG
#include <QSvgRenderer>
#endif

#include <memory>

#ifdef FOLIVEX_HAVE_SVG
// The icons are compiled into the library; a static library's resources are registered only
// when something refers to them.
static void InitWindowResources()
{
    Q_INIT_RESOURCE(icons);
}
#endif

namespace lumora {

namespace {

#ifdef FOLIVEX_HAVE_SVG
// Draws the icon from its SVG source for every size and pixel ratio asked, so icons stay sharp
// on high-density screens; disabled icons are drawn faded.
class TSvgIconEngine : public QIconEngine
{
  public:
    explicit TSvgIconEngine(const QString& file) : m_file(file), m_renderer(file) {}

    bool IsValid() const { return m_renderer.isValid(); }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        painter->save();
        if (mode == QIcon::Disabled)
            painter->setOpacity(0.4);
        m_renderer.render(painter, rect);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        // The pixmap is sized in device pixels: a 16 x 16 request at scale 2 gives 32 x 32, and
        // the device pixel ratio set below makes it lay out as 16 x 16 again.
        QPixmap result(size * scale);
        result.fill(Qt::transparent);
        {
            // The painter lives in its own block so that it has finished with the pixmap before
            // the pixel ratio is changed and the pixmap is returned.
            QPainter painter(&result);
            paint(&painter, QRect(QPoint(0, 0), result.size()), mode, state);
        }
        result.setDevicePixelRatio(scale);
        return result;
    }

    // The copy builds a fresh renderer from the file name instead of sharing this engine's
    // renderer.
    QIconEngine* clone() const override { return new TSvgIconEngine(m_file); }

  private:
    QString m_file;
    QSvgRenderer m_renderer;
};
#endif

} // namespace

const TWindowColours& WindowColours()
{
    // A function-local static is built once, on first use, and every caller shares it.
    static const TWindowColours colours;
    return colours;
}

QIcon WindowIcon(const QString& name)
{
#ifdef FOLIVEX_HAVE_SVG
    // The static's initialiser runs the registration on the first call only.
    static const bool registered = (InitWindowResources(), true);
    (void)registered;
    auto engine = std::make_unique<TSvgIconEngine>(QStringLiteral(":/icons/%1.svg").arg(name));
    // Once release() runs, the QIcon owns the engine; for an invalid file the unique_ptr deletes
    // the engine instead.
    if (engine->IsValid())
        return QIcon(engine.release());
#else
    (void)name;
#endif
    return {};
}

QString MainFormStyleSheet()
{
    const TWindowColours& c = WindowColours();
    // A single multi-argument arg() call takes at most nine strings, so %1 to %9 are filled first
    // and a second call fills %10 and %11.
    return QStringLiteral(R"(
#Panel1 { background: %1; border: 1px solid %2; }
#pnlTop { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %3, stop:1 %4); }
#lbAppTitle { color: %5; font-size: 15pt; font-weight: 600; }
#lbVer { color: %6; }
#pnlTop QToolButton { border: none; border-radius: 3px; padding: 3px; color: %5; }
#pnlTop QToolButton:hover { background: rgba(255, 255, 255, 40); }
#pnlTop QToolButton#btnClose:hover { background: %7; }
QGroupBox { background: %8; border: 1px solid %2; border-radius: 5px; margin-top: 9px;
            padding: 6px 6px 4px 6px; color: %9; font-weight: 600; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 4px; }
QGroupBox QLabel, QGroupBox QRadioButton { font-weight: normal; }
#lbNameExample { font-weight: bold; color: %10; }
QPushButton#BtnSplit { background: %10; color: white; border: none; border-radius: 4px;
                       padding: 6px 18px; font-weight: 600; }
QPushButton#BtnSplit:hover { background: %11; }
QPushButton#BtnSplit:disabled { background: %2; color: %8; }
#pvPage { border: 1px solid %2; }
#PnlBottom { background: %1; }
#PnlBottom QToolButton { border: none; padding: 2px; }
#PnlBottom QToolButton:hover { background: %2; border-radius: 3px; }
)")
        .arg(c.Background.name(), c.Frame.name(), c.TitleTop.name(), c.TitleBottom.name(),
             c.TitleText.name(), c.TitleSubtle.name(), c.Close.name(), c.Panel.name(),
             c.Text.name())
        .arg(c.Accent.name(), c.AccentDark.name());
}

} // namespace lumora
