// The wizard's texts that are set while it runs (those of its dialog template are in
// res/vantor_setup.rc), and the names its record gives them.
#pragma once

// The program's name: the caption of message boxes that give none.
inline constexpr char kProgramName[] = "VantorSetup";

// The welcome page's notice.
inline constexpr char kWelcomeNotice[] =
    "安装须知:\r\n安装本软件时，请不要将您的数字证书插入电脑USB接口中，并请确保已关闭相关程序！安装过程提示修改"
    "注册表等，请点击“同意”或者“是”即可！（为了保证您正常安装，请您先关闭浏览器、上网助手、雅虎助手、杀毒软件等"
    "拦截弹出窗口软件和所有应用程序。）";

// The headline of the finished page, and the text of the button that ends or cancels the run.
inline constexpr char kFinishedHeadline[] = "安装完成!";
inline constexpr char kFinishButton[] = "完成";
inline constexpr char kCancelButton[] = "取消";

// The question a cancel asks.
inline constexpr char kCancelQuestionCaption[] = "提示";
inline constexpr char kCancelQuestion[] = "您确定要取消安装吗?";

// The notification-area icon of an unattended run: its tip and balloons.
inline constexpr char kTrayTip[] = "正在安装...请稍候!";
inline constexpr char kBalloonTitle[] = "CA客户端";
inline constexpr char kInstallingBalloon[] = "正在为您安装...请稍候...";
inline constexpr char kFinishedBalloon[] = "恭喜您,安装完成!";

// The dialogs the worker opens, as the record names them.
inline constexpr char kUpdateDeferralName[] = "\"需要更新\"";
inline constexpr char kCloseProgramsName[] = "\"CA客户端安装/升级需要关闭如下程序\"";
