#!/usr/bin/python3
"""Keeps N pages of the remote control open in headless Chromium for a while, as N phones
watching the live strip would. Arguments: the page's URL, N, seconds, a scratch folder."""
import sys
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


def main():
    url, pages, seconds, scratch = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--user-data-dir=" + scratch):
        options.add_argument(argument)
    options.binary_location = "/usr/bin/chromium"
    driver = webdriver.Chrome(service=Service(executable_path="/usr/bin/chromedriver"), options=options)
    try:
        driver.get(url)
        for _ in range(pages - 1):
            driver.switch_to.new_window("window")
            driver.get(url)
        time.sleep(seconds)
    finally:
        driver.quit()


if __name__ == "__main__":
    main()
