// The named interface texts. English defaults; the Chinese set replaces
// them once at start-up when the custom font "3.ttf" is present.
#pragma once

#include <string>

namespace pelmo::app {

struct Texts {
  std::string win_title = "net check tools";
  std::string ping_btn_t = "ping";
  std::string web_btn_t = "web test";
  std::string ip_btn_t = "web page For IP";
  std::string down_btn_t = "down page";
  std::string DNS_btn_t = "DNS  Flush";
  std::string py_btn_t = "Proxy  Disable";
  std::string auto_btn_t = "auto  check";
  std::string dp_msg = "down package";
  std::string p_bd_msg = "ping baidu ";
  std::string pass_msg = "pass ";
  std::string fail_msg = "failed ";
  std::string pl_suc_msg = "ping pelmo success ";
  std::string pl_fd_msg = "ping pelmo error ";
  std::string welcome_msg = "please click autRun action check";
  std::string emsg = "check finish ";
  std::string pyDis = "proxy Disable";
  std::string pyDisErr = "proxy Disable error";
  std::string dnsFlush = "dns flush";
  std::string pid_check_msg = "application for Background run";
  std::string npid_check_msg = "application not found";
  std::string check_disk_t = "disk space check";
  std::string check_disk_btn = "disk check";
  std::string pid_btn_t = "process Kill";
  std::string dn_btn_t = "DotNetCheck";
  std::string down_package_err = "down package err ";
  std::string pl_web = "pelmo webPage error ";
  std::string pl_web_suc = "pelmo webPage sucess";
  // The line under the result card after the support bundle: these, then the
  // bundle's path or why it could not be written.
  std::string bundle_saved = "Support bundle saved: ";
  std::string bundle_failed = "Support bundle not saved: ";

  // Whether the Chinese set is in use (words of texts made elsewhere, such as
  // the connection trace, follow it).
  bool chinese = false;

  // Assigns every text its Chinese value, in table order.
  void UseChinese();
};

}  // namespace pelmo::app
