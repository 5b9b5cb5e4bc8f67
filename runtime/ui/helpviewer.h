#pragma once
// The help viewer: an HTML help file of ours shown in a window of its own,
// with its contents and a keyword search.
//
// The help file is registered by its bare name ("trovella.hlp") and found
// among the shipped files. Topics are the file's <h2> headings, each with an
// anchor (<h2><a name="editing">Editing a coin</a></h2>); the comment that
// follows a heading lists its keywords: <!-- keywords: undo, restore -->.
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLineEdit;
class QListWidget;
class QTabWidget;
class QTextBrowser;

namespace tv {

struct HelpTopic {
    QString anchor;
    QString title;
    QStringList keywords;
};

// The topics of a help file, in file order.
QList<HelpTopic> helpTopics(const QString& html);

// One line of the search list: a keyword (or a topic's title) and its topic.
struct HelpMatch {
    QString keyword;
    QString anchor;
    QString title;
};
// Keywords and topic titles that contain `text` (letter case ignored), sorted
// by keyword; every keyword and title for an empty text.
QList<HelpMatch> searchHelp(const QList<HelpTopic>& topics, const QString& text);

// Registers the help file; false when the program ships no file of that name.
bool registerHelpFile(const QString& bareName);
// Opens the viewer at the contents of the registered file.
void showHelpContents();
// Opens the viewer's keyword search with `keyword` in its search box.
void showHelpSearch(const QString& keyword = {});

class HelpViewer : public QWidget {
    Q_OBJECT
  public:
    explicit HelpViewer(const QString& resourcePath, QWidget* parent = nullptr);
    void showContents();
    void showSearch(const QString& keyword);
    void showTopic(const QString& anchor);
    // The viewer of the registered file; nullptr before its first showing.
    static HelpViewer* instance();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void fillSearch(const QString& text);

    QList<HelpTopic> topics_;
    QTabWidget* tabs_;
    QListWidget* contents_;
    QLineEdit* searchBox_;
    QListWidget* matches_;
    QTextBrowser* page_;
};

}  // namespace tv
