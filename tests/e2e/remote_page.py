#!/usr/bin/python3
"""Opens the remote control's page in headless Chromium (chromedriver, Selenium), waits for
the strip to show, presses Snapshot and waits for the page to name the new file; prints
what it saw as one JSON line. Arguments: the page's URL, and a path for a screenshot."""
import json
import sys

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait


def main():
    url, screenshot = sys.argv[1], sys.argv[2]
    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu",
                     "--disable-dev-shm-usage", "--window-size=1000,900",
                     "--user-data-dir=" + sys.argv[3]):
        options.add_argument(argument)
    options.binary_location = "/usr/bin/chromium"
    service = Service(executable_path="/usr/bin/chromedriver")
    driver = webdriver.Chrome(service=service, options=options)
    seen = {}
    try:
        driver.get(url)
        wait = WebDriverWait(driver, 30)
        wait.until(lambda d: d.execute_script(
            "const s = document.getElementById('strip'); return s.complete && s.naturalWidth > 0"))
        seen["stripWidth"] = driver.execute_script("return document.getElementById('strip').naturalWidth")
        seen["stripHeight"] = driver.execute_script("return document.getElementById('strip').naturalHeight")
        wait.until(lambda d: "fps" in d.find_element(By.ID, "status").text)
        seen["status"] = driver.find_element(By.ID, "status").text
        seen["address"] = driver.current_url
        driver.find_element(By.ID, "snapshot").click()
        wait.until(lambda d: d.find_element(By.ID, "snapshot-result").text.startswith(("Saved ", "Snapshot failed")))
        seen["snapshot"] = driver.find_element(By.ID, "snapshot-result").text
        wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#files a.file")) > 0)
        seen["files"] = [a.text for a in driver.find_elements(By.CSS_SELECTOR, "#files a.file")]
        seen["cookies"] = driver.get_cookies()
        driver.save_screenshot(screenshot)
    except Exception as error:  # the test reports what was seen up to here
        seen["error"] = repr(error)
    finally:
        driver.quit()
    print(json.dumps(seen))


if __name__ == "__main__":
    main()
