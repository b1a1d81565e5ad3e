// The framework's own messages. Every locale defines the same 44 keys.
#include "qev_l10n/catalog.hpp"

namespace qev_l10n {

namespace {

// Fluent source, one message to a line, held in a raw string: backslashes and quotes stand for
// themselves, and only a closing bracket followed by a quote would end it. The text starts right
// after the opening bracket, so the first key stands at the start of its line. As lookup ends its
// search in the "en" core bundle, this is the text of last resort: a key missing from another
// language shows up in English, while a key missing here can end as a bracketed id.
constexpr std::string_view english = R"(qev-ok = OK
qev-cancel = Cancel
qev-yes = Yes
qev-no = No
qev-done = Done
qev-save = Save
qev-open = Open
qev-close = Close
qev-delete = Delete
qev-cut = Cut
qev-copy = Copy
qev-paste = Paste
qev-select-all = Select All
qev-undo = Undo
qev-redo = Redo
qev-about = About
qev-quit = Quit
qev-preferences = Preferences
qev-minimize = Minimize
qev-fullscreen = Enter Full Screen
qev-about-app = About {$app}
qev-quit-app = Quit {$app}
qev-bring-all-front = Bring All to Front
qev-settings-language = Language
qev-settings-theme = Appearance
qev-theme-light = Light
qev-theme-dark = Dark
qev-theme-system = System
qev-toggle-sidebar = Toggle Sidebar
qev-file = File
qev-view = View
qev-help = Help
qev-services = Services
qev-hide = Hide
qev-hide-others = Hide Others
qev-show-all = Show All
qev-color = Colors
qev-color-hue = Hue
qev-color-shade = Saturation and brightness
qev-color-opacity = Opacity
qev-edit = Edit
qev-window = Window
qev-new-window = New Window
qev-zoom = Zoom
)";

// "Annuler" serves both qev-cancel and qev-undo, so a text does not identify its key, and the two
// entries must stay separate. "Services" equals the English word but is still listed, which keeps
// the key set complete. Accented letters are written directly, so the file has to be read and
// compiled as UTF-8.
constexpr std::string_view french = R"(qev-ok = OK
qev-cancel = Annuler
qev-yes = Oui
qev-no = Non
qev-done = Terminé
qev-save = Enregistrer
qev-open = Ouvrir
qev-close = Fermer
qev-delete = Supprimer
qev-cut = Couper
qev-copy = Copier
qev-paste = Coller
qev-select-all = Tout sélectionner
qev-undo = Annuler
qev-redo = Rétablir
qev-about = À propos
qev-quit = Quitter
qev-preferences = Préférences
qev-minimize = Réduire
qev-fullscreen = Passer en plein écran
qev-about-app = À propos de {$app}
qev-quit-app = Quitter {$app}
qev-bring-all-front = Tout ramener au premier plan
qev-settings-language = Langue
qev-settings-theme = Apparence
qev-theme-light = Clair
qev-theme-dark = Sombre
qev-theme-system = Système
qev-toggle-sidebar = Afficher ou masquer la barre latérale
qev-file = Fichier
qev-view = Présentation
qev-help = Aide
qev-services = Services
qev-hide = Masquer
qev-hide-others = Masquer les autres
qev-show-all = Tout afficher
qev-color = Couleurs
qev-color-hue = Teinte
qev-color-shade = Saturation et luminosité
qev-color-opacity = Opacité
qev-edit = Édition
qev-window = Fenêtre
qev-new-window = Nouvelle fenêtre
qev-zoom = Zoom
)";

// The variable must keep the exact name $app in the about and quit messages, since arguments are
// matched by name. The words around it are free to differ: English "Quit {$app}" is "Salir de
// {$app}" here.
constexpr std::string_view spanish = R"(qev-ok = Aceptar
qev-cancel = Cancelar
qev-yes = Sí
qev-no = No
qev-done = Hecho
qev-save = Guardar
qev-open = Abrir
qev-close = Cerrar
qev-delete = Eliminar
qev-cut = Cortar
qev-copy = Copiar
qev-paste = Pegar
qev-select-all = Seleccionar todo
qev-undo = Deshacer
qev-redo = Rehacer
qev-about = Acerca de
qev-quit = Salir
qev-preferences = Preferencias
qev-minimize = Minimizar
qev-fullscreen = Pantalla completa
qev-about-app = Acerca de {$app}
qev-quit-app = Salir de {$app}
qev-bring-all-front = Traer todo al frente
qev-settings-language = Idioma
qev-settings-theme = Apariencia
qev-theme-light = Claro
qev-theme-dark = Oscuro
qev-theme-system = Sistema
qev-toggle-sidebar = Mostrar u ocultar la barra lateral
qev-file = Archivo
qev-view = Ver
qev-help = Ayuda
qev-services = Servicios
qev-hide = Ocultar
qev-hide-others = Ocultar otros
qev-show-all = Mostrar todo
qev-color = Colores
qev-color-hue = Tono
qev-color-shade = Saturación y brillo
qev-color-opacity = Opacidad
qev-edit = Edición
qev-window = Ventana
qev-new-window = Nueva ventana
qev-zoom = Zoom
)";

// The placeholder may stand anywhere in the value: "{$app} beenden" puts the name first, where
// English puts it last. Callers should therefore format the whole message and not join a verb and
// a name themselves.
constexpr std::string_view german = R"(qev-ok = OK
qev-cancel = Abbrechen
qev-yes = Ja
qev-no = Nein
qev-done = Fertig
qev-save = Speichern
qev-open = Öffnen
qev-close = Schließen
qev-delete = Löschen
qev-cut = Ausschneiden
qev-copy = Kopieren
qev-paste = Einfügen
qev-select-all = Alles auswählen
qev-undo = Rückgängig
qev-redo = Wiederholen
qev-about = Über
qev-quit = Beenden
qev-preferences = Einstellungen
qev-minimize = Minimieren
qev-fullscreen = Vollbild
qev-about-app = Über {$app}
qev-quit-app = {$app} beenden
qev-bring-all-front = Alle nach vorne bringen
qev-settings-language = Sprache
qev-settings-theme = Erscheinungsbild
qev-theme-light = Hell
qev-theme-dark = Dunkel
qev-theme-system = System
qev-toggle-sidebar = Seitenleiste ein- oder ausblenden
qev-file = Datei
qev-view = Darstellung
qev-help = Hilfe
qev-services = Dienste
qev-hide = Ausblenden
qev-hide-others = Andere ausblenden
qev-show-all = Alle einblenden
qev-color = Farben
qev-color-hue = Farbton
qev-color-shade = Sättigung und Helligkeit
qev-color-opacity = Deckkraft
qev-edit = Bearbeiten
qev-window = Fenster
qev-new-window = Neues Fenster
qev-zoom = Zoomen
)";

// No space separates {$app} from the words after it, as Japanese is written without them; a space
// added for looks in the source would appear in the text. The slash in qev-zoom is ordinary text
// to Fluent.
constexpr std::string_view japanese = R"(qev-ok = OK
qev-cancel = キャンセル
qev-yes = はい
qev-no = いいえ
qev-done = 完了
qev-save = 保存
qev-open = 開く
qev-close = 閉じる
qev-delete = 削除
qev-cut = カット
qev-copy = コピー
qev-paste = ペースト
qev-select-all = すべてを選択
qev-undo = 取り消す
qev-redo = やり直す
qev-about = 情報
qev-quit = 終了
qev-preferences = 設定
qev-minimize = しまう
qev-fullscreen = フルスクリーンにする
qev-about-app = {$app}について
qev-quit-app = {$app}を終了
qev-bring-all-front = すべてを手前に移動
qev-settings-language = 言語
qev-settings-theme = 外観
qev-theme-light = ライト
qev-theme-dark = ダーク
qev-theme-system = システム
qev-toggle-sidebar = サイドバーの表示を切り替える
qev-file = ファイル
qev-view = 表示
qev-help = ヘルプ
qev-services = サービス
qev-hide = 隠す
qev-hide-others = ほかを隠す
qev-show-all = すべてを表示
qev-color = カラー
qev-color-hue = 色相
qev-color-shade = 彩度と明度
qev-color-opacity = 不透明度
qev-edit = 編集
qev-window = ウインドウ
qev-new-window = 新規ウインドウ
qev-zoom = 拡大/縮小
)";

// Written in simplified characters and registered under plain "zh". choose_bundle tries the
// primary subtag before its Chinese aliases, so with a map built from this table "zh-TW" and
// "zh-Hant" get these texts too. Separate traditional texts would need a "zh-TW" entry, which an
// exact "zh-TW" finds first, while "zh-Hant" would still stop at "zh".
constexpr std::string_view chinese = R"(qev-ok = 好
qev-cancel = 取消
qev-yes = 是
qev-no = 否
qev-done = 完成
qev-save = 保存
qev-open = 打开
qev-close = 关闭
qev-delete = 删除
qev-cut = 剪切
qev-copy = 拷贝
qev-paste = 粘贴
qev-select-all = 全选
qev-undo = 撤销
qev-redo = 重做
qev-about = 关于
qev-quit = 退出
qev-preferences = 偏好设置
qev-minimize = 最小化
qev-fullscreen = 进入全屏幕
qev-about-app = 关于{$app}
qev-quit-app = 退出{$app}
qev-bring-all-front = 前置全部窗口
qev-settings-language = 语言
qev-settings-theme = 外观
qev-theme-light = 浅色
qev-theme-dark = 深色
qev-theme-system = 跟随系统
qev-toggle-sidebar = 显示或隐藏边栏
qev-file = 文件
qev-view = 显示
qev-help = 帮助
qev-services = 服务
qev-hide = 隐藏
qev-hide-others = 隐藏其他
qev-show-all = 全部显示
qev-color = 颜色
qev-color-hue = 色相
qev-color-shade = 饱和度与亮度
qev-color-opacity = 不透明度
qev-edit = 编辑
qev-window = 窗口
qev-new-window = 新建窗口
qev-zoom = 缩放
)";

// Stored in reading order; an editor may show the lines rearranged because right-to-left words
// share them with left-to-right keys and {$app}. Edit by key and not by where things appear on
// screen. build_bundle turns isolation on, which keeps a Latin application name from disturbing
// the order of the Arabic words around it.
constexpr std::string_view arabic = R"(qev-ok = حسنًا
qev-cancel = إلغاء
qev-yes = نعم
qev-no = لا
qev-done = تم
qev-save = حفظ
qev-open = فتح
qev-close = إغلاق
qev-delete = حذف
qev-cut = قص
qev-copy = نسخ
qev-paste = لصق
qev-select-all = تحديد الكل
qev-undo = تراجع
qev-redo = إعادة
qev-about = حول
qev-quit = إنهاء
qev-preferences = التفضيلات
qev-minimize = تصغير
qev-fullscreen = الدخول إلى ملء الشاشة
qev-about-app = حول {$app}
qev-quit-app = إنهاء {$app}
qev-bring-all-front = إحضار الكل إلى الأمام
qev-settings-language = اللغة
qev-settings-theme = المظهر
qev-theme-light = فاتح
qev-theme-dark = داكن
qev-theme-system = النظام
qev-toggle-sidebar = إظهار الشريط الجانبي أو إخفاؤه
qev-file = ملف
qev-view = عرض
qev-help = مساعدة
qev-services = الخدمات
qev-hide = إخفاء
qev-hide-others = إخفاء الآخرين
qev-show-all = إظهار الكل
qev-color = الألوان
qev-color-hue = تدرج اللون
qev-color-shade = التشبع والسطوع
qev-color-opacity = العتامة
qev-edit = تحرير
qev-window = نافذة
qev-new-window = نافذة جديدة
qev-zoom = تكبير/تصغير
)";

}  // namespace

// Gives the table in the form build_bundle takes. The keys are bare languages, so a regional tag
// such as "fr-CA" is served through its primary subtag. A new language needs both a text above and
// a row here; a text without a row is never found.
const ResourceTable& core_catalog() {
    // Built on the first call, once even when threads race for it, and kept until the program
    // ends, so the returned reference can be held. The texts are string literals and last as long.
    static const ResourceTable table = {
        {"en", english},  {"fr", french},  {"es", spanish}, {"de", german},
        {"ja", japanese}, {"zh", chinese}, {"ar", arabic},
    };
    return table;
}

}  // namespace qev_l10n
