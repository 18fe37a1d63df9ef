/*
 * Overwrites each interface text with its Chinese value. It must run before the window is built,
 * because the labels and buttons copy their texts then and would stay English. A text added to
 * Texts needs a line here too, or it keeps its default.
 */
#include "app/core/texts.hpp"

namespace pelmo::app {

void Texts::UseChinese() {
  chinese = true;
  win_title = "网络检测工具";
  ping_btn_t = "Pelmo连通测试";
  web_btn_t = "Pelmo网页测试";
  ip_btn_t = "IP访问Pelmo网页测试";
  down_btn_t = "下载安装包测试";
  DNS_btn_t = "清除DNS缓存";
  py_btn_t = "关闭代理";
  auto_btn_t = "自动检测";
  dp_msg = "下载安装包 ";
  p_bd_msg = "百度连通测试 ";
  pass_msg = "通过 ";
  fail_msg = "失败 ";
  pl_suc_msg = "ping Pelmo成功 ";
  pl_fd_msg = "ping Pelmo失败 ";
  welcome_msg = "请点击自动检测开始检查并尝试修复网络状态，本过程只会关闭代理和清除DNS缓存";
  emsg = "检测完成未发现异常";
  pyDis = "代理关闭";
  pyDisErr = "代理关闭报错";
  dnsFlush = "清除dns缓存";
  pid_check_msg = "检测到Pelmo后台进程，尝试终止后台进程";
  npid_check_msg = "未检测到Pelmo后台进程";
  check_disk_t = "磁盘空间检测";
  check_disk_btn = "磁盘空间检测";
  pid_btn_t = "终止Pelmo进程";
  dn_btn_t = ".NET版本检查";
  down_package_err = "安装包下载出错";
  pl_web = "访问Pelmo网页失败";
  pl_web_suc = "访问Pelmo网页成功";
  bundle_saved = "诊断包已保存：";
  bundle_failed = "诊断包未能保存：";
}

}  // namespace pelmo::app
